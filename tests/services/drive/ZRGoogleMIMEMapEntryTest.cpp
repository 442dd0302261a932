// The compiled MIME map: its rows, look-ups, publication subtypes (with and
// without the import controller's default subtypes) and unambiguous kinds.

#include "ZRFoundation/services/drive/ZRGoogleMIMEMapEntry.h"

#include "ZRFoundation/import/core/ZRImportController.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::Literals::StringLiterals;

namespace {

// Pins the fixed table that ties file extensions, MIME types and Drive's own types together, and
// the static functions that read it. Most tests fetch an entry through one of the look-ups and
// hand it to the function under test, so a changed row shows up in several of them. The subtype
// tests also depend on the shared import controller, whose mapping file their fixture sets before
// each test and clears afterwards. An entry that is not found is a null pointer throughout, and
// the tests treat that as a normal answer.
TEST(GoogleMIMEMapEntryTest, theTableHasItsRowsInOrderWithUniqueExtensions)
{
    const auto& rows = ZRGoogleMIMEMapEntry::sharedGoogleMIMEEntries();
    // Fatal on a wrong count, so rows.first() further down is not reached with an empty table.
    ASSERT_EQ(rows.size(), 22);
    QStringList extensions;
    for (const auto& row : rows)
        extensions.append(row->extension());
    // The lists are compared in order, because a look-up by MIME type gives the earlier of two
    // rows: "jpg" has to stay ahead of "jpeg".
    EXPECT_EQ(extensions,
        (QStringList{u"csv"_s, u"doc"_s, u"docx"_s, u"ods"_s, u"odt"_s, u"pps"_s, u"ppt"_s, u"rtf"_s, u"sxw"_s,
            u"txt"_s, u"xls"_s, u"xlsx"_s, u"jpg"_s, u"jpeg"_s, u"png"_s, u"bmp"_s, u"gif"_s, u"html"_s, u"htm"_s,
            u"tsv"_s, u"tab"_s, u"pdf"_s}));
    // A map holds one value per key, so 22 entries for 22 rows means that no extension hides
    // another.
    EXPECT_EQ(ZRGoogleMIMEMapEntry::sharedGoogleMIMEEntryMapByExtension().size(), 22);
    // "csv" converts to a document, not a spreadsheet.
    EXPECT_EQ(rows.first()->className(), ZRGoogleDriveDocumentMIMEType);
    // Each comparison adds 0 or 1. The expected counts 16 + 3 + 2 + 1 make 22, so no row has a
    // type outside these four.
    int documents = 0, spreadsheets = 0, presentations = 0, pdfs = 0;
    for (const auto& row : rows) {
        documents += row->className() == ZRGoogleDriveDocumentMIMEType;
        spreadsheets += row->className() == ZRGoogleDriveSpreadsheetMIMEType;
        presentations += row->className() == ZRGoogleDrivePresentationMIMEType;
        pdfs += row->className() == ZRGoogleDrivePDFMIMEType;
    }
    EXPECT_EQ(documents, 16);
    EXPECT_EQ(spreadsheets, 3);
    EXPECT_EQ(presentations, 2);
    EXPECT_EQ(pdfs, 1);
}

TEST(GoogleMIMEMapEntryTest, lookUpsByExtensionAndByMIMEType)
{
    struct Case {
        QString extension;
        QString found;
    };
    for (const Case& c :
        {Case{u"PDF"_s, u"pdf"_s}, Case{u"XlSx"_s, u"xlsx"_s}, Case{u"pages"_s, {}}, Case{u""_s, {}}}) {
        // The extension matches in either case, "XlSx" finding "xlsx". An unknown or empty
        // extension gives a null entry, which the next line turns into a null string equal to the
        // expected one.
        const auto entry = ZRGoogleMIMEMapEntry::MIMETypeEntryForExtension(c.extension);
        EXPECT_EQ(entry ? entry->extension() : QString(), c.found) << c.extension.toStdString();
    }
    // The earlier row wins where rows share a type; the match is exact.
    const QList<std::pair<QString, QString>> byType
        = {{u"image/jpeg"_s, u"jpg"_s}, {u"application/vnd.ms-powerpoint"_s, u"pps"_s}, {u"text/html"_s, u"html"_s},
            {u"text/tab-separated-values"_s, u"tsv"_s}, {u"IMAGE/JPEG"_s, {}}, {u"application/zip"_s, {}}};
    for (const auto& [type, extension] : byType) {
        const auto entry = ZRGoogleMIMEMapEntry::MIMETypeEntryForMIMEType(type);
        EXPECT_EQ(entry ? entry->extension() : QString(), extension) << type.toStdString();
    }
}

class GoogleMIMEMapSubtypeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        // A mapping that names a default subtype for "png" only.
        const QString path = directory.filePath(u"FileMapping.plist"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>png</key><dict><key>kind</key><string>image</string><key>default-subtype</key><integer>412</integer></dict>
<key>gif</key><dict><key>kind</key><string>image</string></dict>
</dict></plist>)");
        // Closing flushes the buffered text, so the mapping is complete on disk before the import
        // controller gets its path.
        file.close();
        ZRImportController::sharedImportController()->setFileMappingPath(path);
    }
    // The import controller is shared by the process, so the path is cleared here, before the
    // fixture's directory and the file in it are deleted.
    void TearDown() override { ZRImportController::sharedImportController()->setFileMappingPath({}); }

    QTemporaryDir directory;
};

TEST_F(GoogleMIMEMapSubtypeTest, subtypesAndTypesFollowTheRulesInOrder)
{
    struct Case {
        QString extension;
        qint64 subtype;
        qint64 type;
    };
    // In each row the type is the subtype rounded down to the hundred: 316 gives 300, 412 gives
    // 400. "csv" shares 316 with "xlsx" although its row converts to a document. "gif" is in the
    // mapping without a default subtype, and so ends at 999 like "txt", which the mapping lacks.
    const Case cases[] = {
        {u"xlsx"_s, 316, 300},
        {u"csv"_s, 316, 300},
        {u"tab"_s, 316, 300},
        {u"ods"_s, 316, 300},
        {u"docx"_s, 700, 700},
        {u"sxw"_s, 700, 700},
        {u"ppt"_s, 314, 300},
        {u"html"_s, 345, 300},
        // The import controller's default subtype comes first.
        {u"png"_s, 412, 400},
        {u"gif"_s, 999, 900},
        {u"txt"_s, 999, 900},
        {u"pdf"_s, 999, 900},
    };
    for (const Case& c : cases) {
        const auto entry = ZRGoogleMIMEMapEntry::MIMETypeEntryForExtension(c.extension);
        // A null entry also yields 999 and 900, so without this check a missing "gif", "txt" or
        // "pdf" row would pass unnoticed.
        ASSERT_TRUE(entry) << c.extension.toStdString();
        EXPECT_EQ(ZRGoogleMIMEMapEntry::publicationSubtypeForMIMETypeEntry(entry), c.subtype)
            << c.extension.toStdString();
        EXPECT_EQ(ZRGoogleMIMEMapEntry::publicationTypeForMIMETypeEntry(entry), c.type) << c.extension.toStdString();
    }
    EXPECT_EQ(ZRGoogleMIMEMapEntry::publicationSubtypeForMIMETypeEntry(nullptr), 999);
    EXPECT_EQ(ZRGoogleMIMEMapEntry::publicationTypeForMIMETypeEntry(nullptr), 900);
}

TEST(GoogleMIMEMapEntryTest, onlyThePDFKindIsUnambiguous)
{
    struct Case {
        QString driveType;
        QString extension;
        QString mimeType;
    };
    // This agrees with the row counts: documents, spreadsheets and presentations have several rows
    // each, while PDF has just one and so leads to a single extension.
    const Case cases[] = {
        {ZRGoogleDrivePDFMIMEType, u"pdf"_s, u"application/pdf"_s},
        {ZRGoogleDriveSpreadsheetMIMEType, {}, {}},
        {ZRGoogleDriveDocumentMIMEType, {}, {}},
        {ZRGoogleDrivePresentationMIMEType, {}, {}},
        {ZRGoogleDriveFolderMIMEType, {}, {}},
        {u"image/png"_s, {}, {}},
    };
    for (const Case& c : cases) {
        // Only the MIME type is filled in, so the answers cannot come from a title or an
        // identifier.
        ZRGoogleDriveEntry document;
        document.mimeType = c.driveType;
        const auto entry = ZRGoogleMIMEMapEntry::unambiguousMIMEEntryForGoogleDoc(document);
        EXPECT_EQ(entry ? entry->extension() : QString(), c.extension) << c.driveType.toStdString();
        EXPECT_EQ(ZRGoogleMIMEMapEntry::unambiguousExtensionForGoogleDoc(document), c.extension);
        EXPECT_EQ(ZRGoogleMIMEMapEntry::unambiguousMIMETypeForGoogleDoc(document), c.mimeType);
    }
}

} // namespace
