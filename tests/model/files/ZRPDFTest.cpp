/*
 * Exercises the file record on its own and against a library coordinator: type detection,
 * checksums, missing marks, path lookup, ownership, ordering, links and deletion. Many tests save
 * a record, change or read it, and then query the PDF table directly, which separates what is held
 * in memory from what is stored. Real files are made in the test home, and external tools such as
 * md5sum and pandoc serve as independent references. User defaults, the supported-types provider
 * and the notification center are shared state that some tests set up or restore themselves.
 */
#include "tests/model/files/FileRecordTestSupport.h"

#include "ZRFoundation/foundation/Fingerprint.h"
#include "ZRFoundation/model/files/ZRAttachedFileLocator.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/model/records/RecordTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMimeDatabase>

#include <atomic>
#include <thread>
#include <vector>

using namespace zr::test::files;
using zr::test::model::TestCoordinator;

namespace {

QString homeFile(const QString& name)
{
    return QDir(zr::test::testHomePath()).filePath(name);
}

// Parent folders are made first, because QFile does not create them. The byte count is compared so
// that a short write counts as a failure, and the file is closed when the function returns.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The record is not saved here; a test that needs a row has to save it. Without a coordinator it
// has no library behind it.
std::shared_ptr<ZRPDF> fileAt(const QString& path, const std::shared_ptr<TestCoordinator>& coordinator = nullptr)
{
    auto file = ZRManagedObject::newObject<ZRPDF>(coordinator);
    file->setPath(path);
    return file;
}

// A stored file whose row says it was made at `created` (null: no date),
// loaded afresh.
std::shared_ptr<ZRPDF> storedFileCreatedAt(const std::shared_ptr<TestCoordinator>& coordinator, const QDateTime& created)
{
    // The checks in this helper are EXPECT ones because ASSERT needs a function that returns void.
    // The date goes straight into the row by SQL, in seconds with a fraction, so 1500 ms is stored
    // as 1.5; a missing date is stored as NULL.
    auto file = ZRManagedObject::newObject<ZRPDF>(coordinator);
    EXPECT_TRUE(file->save());
    EXPECT_TRUE(coordinator->executeSQL(QStringLiteral("UPDATE PDF SET created_at = ? WHERE uuid = ?"),
        {created.isValid() ? QVariant(created.toMSecsSinceEpoch() / 1000.0) : QVariant(), file->uuid()}));
    // The object still holds the values from before the update, so they are dropped here and a
    // later read takes the date from the row.
    file->dehydrateAndSaveIfDirty(false);
    return file;
}

QVariantList missingList()
{
    return ZRUserDefaults::standardUserDefaults()->arrayForKey(ZRMissingPDFsDefaultsKey);
}

} // namespace

TEST(ZRPDF, NewRecordDefaultsAndDisplayNamesByType)
{
    auto file = ZRManagedObject::newObject<ZRPDF>();
    EXPECT_EQ(file->type(), 0);
    EXPECT_EQ(file->rotation(), 0);
    EXPECT_EQ(file->pages(), 0);
    EXPECT_FALSE(file->is_alias());
    EXPECT_FALSE(file->is_primary());
    EXPECT_FALSE(file->needs_ocr());
    EXPECT_EQ(file->privacy_level(), 0);
    EXPECT_EQ(file->modelType(), ZRModelTypePDF);
    EXPECT_TRUE(file->updatesChangedFields());

    const struct {
        qint64 type;
        const char* singular;
        const char* plural;
    } names[] = {{0, "PDF", "PDFs"}, {1, "Preprint", "Preprints"}, {2, "Draft", "Drafts"},
        {3, "Supplemental Data", "Supplemental Data"}, {4, "File", "Files"}, {-1, "File", "Files"}};
    // One record goes through all types, so the names must follow the current type. The unknown
    // type -1 is named like type 4, "File".
    for (const auto& n : names) {
        file->setType(n.type);
        EXPECT_EQ(file->entityDisplayName(), QLatin1String(n.singular)) << n.type;
        EXPECT_EQ(file->entityDisplayPluralName(), QLatin1String(n.plural)) << n.type;
    }
    const QStringList archived = ZRPDF::staticClass().unacceptableDictionaryKeysForArchiveRepresentation();
    for (const char* key : {"view_settings", "newly_added", "publication_count", "searchresult"})
        EXPECT_TRUE(archived.contains(QLatin1String(key))) << key;
}

TEST(ZRPDF, PDFTestRewritesTheOldMarkerInMemoryOnly)
{
    const struct {
        const char* stored;
        bool pdf;
        const char* after;
    } cases[] = {
        {"MIME_PDF", true, "application/pdf"},
        {"mime_pdf", true, "application/pdf"},
        {"APPLICATION/PDF", true, "APPLICATION/PDF"},
        {"application/pdf", true, "application/pdf"},
        {"application/postscript", false, "application/postscript"},
        {"", false, ""},
    };
    auto coordinator = TestCoordinator::library();
    for (const auto& c : cases) {
        auto file = ZRManagedObject::newObject<ZRPDF>(coordinator);
        file->setMime_type(QString::fromLatin1(c.stored));
        ASSERT_TRUE(file->save());
        // Asking is_pdf is what triggers the rewrite, so it has to come before the checks of the
        // type and the dirty flag. The old marker is recognised in either case, while
        // "APPLICATION/PDF" counts as a PDF and keeps its spelling.
        EXPECT_EQ(file->is_pdf(), c.pdf) << c.stored;
        EXPECT_EQ(file->mime_type(), QLatin1String(c.after)) << c.stored;
        // The correction waits for the next save instead of writing from a getter.
        EXPECT_EQ(file->dirty(), qstrcmp(c.stored, c.after) != 0) << c.stored;
        // The row is read by SQL instead of through the record, which already holds the new value.
        // It must still show the old marker.
        const auto stored = coordinator->executeQuery(
            QStringLiteral("SELECT mime_type FROM PDF WHERE uuid = ?"), {file->uuid()});
        ASSERT_TRUE(stored && stored->size() == 1);
        EXPECT_EQ(stored->first().value(QStringLiteral("mime_type")).toString(), QLatin1String(c.stored));
        // This save carries the correction to the table, and the second query sees it there. For a
        // type that needed no correction the row stays the same.
        ASSERT_TRUE(file->save());
        const auto saved = coordinator->executeQuery(
            QStringLiteral("SELECT mime_type FROM PDF WHERE uuid = ?"), {file->uuid()});
        EXPECT_EQ(saved->first().value(QStringLiteral("mime_type")).toString(), QLatin1String(c.after));
    }
}

TEST(ZRPDF, MimeTypeComesFromThePathExtensionAndIsStored)
{
    auto coordinator = TestCoordinator::library();
    auto file = ZRManagedObject::newObject<ZRPDF>(coordinator);
    file->setPath(QStringLiteral("figures/scan.PNG"));
    // Saving first gives a clean record, so the dirty flag seen below can only come from reading
    // the type. The getter derives image/png from the upper-case extension and sets it as a
    // changed field.
    ASSERT_TRUE(file->save());
    EXPECT_EQ(file->mime_type(), QStringLiteral("image/png"));
    EXPECT_TRUE(file->dirty());
    EXPECT_TRUE(file->changedFields().contains(QStringLiteral("mime_type")));
    EXPECT_TRUE(file->is_image());

    // The extension of the path wins over that of the original path: "a/b.docx" with
    // "/in/paper.pdf" gives docx. The original path is used when the path gives nothing, and only
    // the last suffix counts, so "paper.tar.gz" gives gz.
    const struct {
        QString path;
        QString original;
        const char* extension;
    } extensions[] = {
        {QStringLiteral(""), QStringLiteral("/in/paper.pdf"), "pdf"},
        {QString(), QStringLiteral("/in/paper.tar.gz"), "gz"},
        {QStringLiteral("a/b.docx"), QStringLiteral("/in/paper.pdf"), "docx"},
        {QString(), QString(), ""},
        {QStringLiteral(""), QString(), ""},
    };
    for (const auto& e : extensions) {
        auto other = ZRManagedObject::newObject<ZRPDF>();
        other->setPath(e.path);
        other->setOriginal_path(e.original);
        EXPECT_EQ(other->path_extension(), QLatin1String(e.extension)) << e.path.toStdString();
    }
}

// Real files of each kind the record tells apart, made here: the type the
// record derives from the name agrees with what the shared MIME database reads
// from the bytes.
TEST(ZRPDF, KindsOfRealFilesAreRecognised)
{
    const QString folder = homeFile(QStringLiteral("kinds"));
    QDir().mkpath(folder);
    QStringList made;
    ASSERT_TRUE(writePDF(folder + QStringLiteral("/paper.pdf"), 2));
    made << QStringLiteral("paper.pdf");
    const QString markdown = folder + QStringLiteral("/notes.md");
    ASSERT_TRUE(writeFile(markdown, "# Tides\n\nMeasured *twice*.\n"));
    for (const char* name : {"notes.docx", "notes.epub", "notes.html"}) {
        const QString target = folder + QLatin1Char('/') + QLatin1String(name);
        // pandoc writes to the target file and prints nothing, so success is an empty but non-null
        // text. A null text means that pandoc is not installed or failed, and the test stops
        // there.
        ASSERT_FALSE(runTool(QStringLiteral("pandoc"),
            {markdown, QStringLiteral("--standalone"), QStringLiteral("--metadata=title:Tides"), QStringLiteral("-o"),
                target})
                .isNull())
            << name;
        made << QLatin1String(name);
    }
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (const char* name : {"scan.png", "scan.jpg", "scan.tiff"}) {
        const QByteArray format = QFileInfo(QLatin1String(name)).suffix().toLatin1();
        // Image formats depend on the installed Qt plugins. A format that cannot be written is
        // left out of the list, so the checks below cover only files that exist.
        if (!QImageWriter::supportedImageFormats().contains(format))
            continue;
        ASSERT_TRUE(image.save(folder + QLatin1Char('/') + QLatin1String(name))) << name;
        made << QLatin1String(name);
    }

    // The type each name gives, and what else the bytes may read as: pandoc
    // writes its HTML as XHTML, and a document package whose parts are in
    // another order reads as the ZIP it is.
    const QHash<QString, QPair<QString, QStringList>> expected{
        {QStringLiteral("pdf"), {QStringLiteral("application/pdf"), {}}},
        {QStringLiteral("docx"),
            {QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
                {QStringLiteral("application/zip")}}},
        {QStringLiteral("epub"), {QStringLiteral("application/epub+zip"), {}}},
        {QStringLiteral("html"), {QStringLiteral("text/html"), {QStringLiteral("application/xhtml+xml")}}},
        {QStringLiteral("png"), {QStringLiteral("image/png"), {}}},
        {QStringLiteral("jpg"), {QStringLiteral("image/jpeg"), {}}},
        {QStringLiteral("tiff"), {QStringLiteral("image/tiff"), {}}},
    };
    const QMimeDatabase database;
    for (const QString& name : made) {
        const QString path = folder + QLatin1Char('/') + name;
        auto file = fileAt(path);
        // Each name in the list needs a row in the table above; a suffix without one would yield
        // an empty type and fail the comparison.
        const auto [type, alsoSniffed] = expected.value(QFileInfo(name).suffix());
        EXPECT_EQ(file->mime_type(), type) << name.toStdString();
        // MatchContent looks at the bytes and ignores the name, which makes it an independent
        // check of the type the record took from the extension.
        const QString sniffed = database.mimeTypeForFile(path, QMimeDatabase::MatchContent).name();
        EXPECT_TRUE(sniffed == type || alsoSniffed.contains(sniffed)) << name.toStdString() << ": " << sniffed.toStdString();
        const QString suffix = QFileInfo(name).suffix();
        EXPECT_EQ(file->is_pdf(), suffix == QLatin1String("pdf")) << name.toStdString();
        EXPECT_EQ(file->is_image(), QStringList({"png", "jpg", "tiff"}).contains(suffix)) << name.toStdString();
        EXPECT_EQ(file->is_microsoft_office_document(), suffix == QLatin1String("docx")) << name.toStdString();
        EXPECT_FALSE(file->is_movie()) << name.toStdString();
        EXPECT_EQ(file->full_path(), path);
    }
    EXPECT_EQ(fileAt(folder + QStringLiteral("/paper.pdf"))->fileTypeDescription(), QStringLiteral("PDF file"));
}

TEST(ZRPDF, FileTypeDescriptionUsesTheSupportedTypesOfTheImportLayer)
{
    auto file = fileAt(QStringLiteral("/x/notes.docx"));
    // Before a provider is set, the docx file has no description of its own and gets the general
    // one.
    EXPECT_EQ(file->fileTypeDescription(), QStringLiteral("File"));
    // The provider's map is keyed by extension, and the kind entry supplies the description. The
    // same record answers differently afterwards, so the text is looked up on each call and not
    // kept from the first one.
    ZRPDF::setSupportedFileTypesProvider([] {
        return QVariantMap{{QStringLiteral("docx"),
            QVariantMap{{QStringLiteral("mime-type"),
                            QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
                {QStringLiteral("kind"), QStringLiteral("Word Document")}}}};
    });
    EXPECT_EQ(file->fileTypeDescription(), QStringLiteral("Word Document"));
    // An extension that the provider does not list falls back to the general description.
    EXPECT_EQ(fileAt(QStringLiteral("/x/data.csv"))->fileTypeDescription(), QStringLiteral("File"));
    // The provider belongs to the class, not to a record, so it is taken away again before other
    // tests in the process run.
    ZRPDF::setSupportedFileTypesProvider({});
}

TEST(ZRPDF, ChecksumsMatchMd5sumAndTheFingerprint)
{
    const QString path = homeFile(QStringLiteral("paper.pdf"));
    ASSERT_TRUE(writePDF(path, 3));
    auto coordinator = TestCoordinator::library();
    auto file = fileAt(path, coordinator);
    ASSERT_TRUE(file->save());
    file->recalculateChecksums();
    // md5sum prints the digest, then spaces and the file name; the part before the first space is
    // kept. If the tool is missing the text is null, and the length check on 32 hex digits stops
    // the test.
    const QString md5sum = runTool(QStringLiteral("md5sum"), {path}).section(QLatin1Char(' '), 0, 0);
    ASSERT_EQ(md5sum.size(), 32);
    EXPECT_EQ(file->md5(), md5sum);
    EXPECT_EQ(file->fingerprint(), zr::fingerprintAtPath(path));
    // Recalculating changes only the record in memory. The digest reaches the row with the save
    // that follows.
    EXPECT_TRUE(file->dirty());
    ASSERT_TRUE(file->save());
    const auto stored = coordinator->executeQuery(QStringLiteral("SELECT md5 FROM PDF WHERE uuid = ?"), {file->uuid()});
    EXPECT_EQ(stored->first().value(QStringLiteral("md5")).toString(), md5sum);

    // Without any path there is nothing to hash.
    auto nowhere = ZRManagedObject::newObject<ZRPDF>();
    // With neither a path nor an original path the call must return quietly and leave the digest
    // null.
    nowhere->recalculateChecksums();
    EXPECT_TRUE(nowhere->md5().isNull());

    // A caller that just wrote the file names it and hands its digest over:
    // the file named is the one printed, whatever the record's own path.
    auto copied = fileAt(homeFile(QStringLiteral("not there.pdf")), coordinator);
    // The record's own path points to a file that was not made, so a fingerprint can only come
    // from the path passed in. The digest is taken over as given.
    copied->recalculateChecksums(md5sum, path);
    EXPECT_EQ(copied->md5(), md5sum);
    EXPECT_EQ(copied->fingerprint(), zr::fingerprintAtPath(path));
    // Two empty fingerprints would compare equal too, so this makes sure that there really is one.
    EXPECT_FALSE(copied->fingerprint().isEmpty());
}

TEST(ZRPDF, ChecksumGettersHashOnlyOffTheMainThreadAndOutsideTransactions)
{
    const QString path = homeFile(QStringLiteral("lazy.pdf"));
    ASSERT_TRUE(writePDF(path, 1));
    const QString expected = runTool(QStringLiteral("md5sum"), {path}).section(QLatin1Char(' '), 0, 0);
    auto coordinator = TestCoordinator::library();

    // A worker thread gets the digest at once.
    auto onWorker = fileAt(path, coordinator);
    QString fromWorker;
    // The join makes the worker's result visible to this thread before it is compared.
    std::thread([&] { fromWorker = onWorker->md5(); }).join();
    EXPECT_EQ(fromWorker, expected);

    // A worker inside a transaction of the store does not hash.
    auto inTransaction = fileAt(path, coordinator);
    // The starting text tells a null answer apart from a lambda that did not run: only an
    // assignment inside the transaction can turn it into null.
    QString fromTransaction = QStringLiteral("unset");
    std::thread([&] {
        // The fingerprint is asked for on the same thread that holds the transaction. The file
        // exists and could be hashed, so the null answer comes from the transaction alone.
        coordinator->transaction([&] {
            fromTransaction = inTransaction->fingerprint();
            return true;
        });
    }).join();
    EXPECT_TRUE(fromTransaction.isNull());

    // The main thread answers what is stored and lets a background queue work.
    auto onMain = fileAt(path, coordinator);
    // The first question returns at once with nothing but starts the work, so it has to come
    // before the wait.
    EXPECT_TRUE(onMain->md5().isNull());
    // The digest arrives later, while the main loop runs. The wait watches the stored property
    // until it is set, and only then is the getter asked again.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !onMain->valueOfProperty(QStringLiteral("md5")).isNull(); }));
    EXPECT_EQ(onMain->md5(), expected);
    // The digest found in the background is held in memory and still waits for a save.
    EXPECT_TRUE(onMain->dirty());
}

TEST(ZRPDF, MissingMarksAreListedOnceAndUnlistedOnesLeaveTheListAlone)
{
    auto file = ZRManagedObject::newObject<ZRPDF>();
    file->setIs_missing(false);
    // Taking away a mark that was not there must not create the defaults entry, not even as an
    // empty list.
    EXPECT_FALSE(ZRUserDefaults::standardUserDefaults()->objectForKey(ZRMissingPDFsDefaultsKey).isValid());
    file->setIs_missing(true);
    // The second mark is deliberate: the uuid must appear in the list once, not twice.
    file->setIs_missing(true);
    EXPECT_EQ(missingList(), QVariantList{file->uuid()});
    EXPECT_TRUE(file->is_missing());

    auto other = ZRManagedObject::newObject<ZRPDF>();
    // This record was not listed, so clearing its mark must leave the entry of the first record in
    // place.
    other->setIs_missing(false);
    EXPECT_EQ(missingList(), QVariantList{file->uuid()});
    file->setIs_missing(false);
    EXPECT_TRUE(missingList().isEmpty());
    EXPECT_FALSE(file->is_missing());

    // A value of another kind is replaced by a list.
    ZRUserDefaults::standardUserDefaults()->setString(QStringLiteral("garbage"), ZRMissingPDFsDefaultsKey);
    other->setIs_missing(true);
    EXPECT_EQ(missingList(), QVariantList{other->uuid()});
}

TEST(ZRPDF, ConcurrentMissingMarksLoseNoEntry)
{
    // Eight threads mark 25 records each, so 200 entries are expected. The records are made
    // beforehand and no two threads share one, which leaves the list in the defaults as the state
    // they compete for.
    constexpr int threads = 8;
    constexpr int perThread = 25;
    std::vector<std::shared_ptr<ZRPDF>> files;
    for (int i = 0; i < threads * perThread; ++i)
        files.push_back(ZRManagedObject::newObject<ZRPDF>());
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop moves on while the thread runs.
        // Thread 3 at i = 4 takes record 3 * 25 + 4 = 79.
        workers.emplace_back([&, t] {
            // Each mark reads the list, adds a uuid and writes it back. If two threads did this at
            // the same time without a lock, one would overwrite the other's entry and the total
            // would fall short.
            for (int i = 0; i < perThread; ++i)
                files[size_t(t * perThread + i)]->setIs_missing(true);
        });
    }
    // All threads have to be finished before the list is read, or entries still on their way would
    // look lost.
    for (std::thread& worker : workers)
        worker.join();
    const QVariantList listed = missingList();
    EXPECT_EQ(listed.size(), threads * perThread);
    for (const auto& file : files)
        EXPECT_TRUE(listed.contains(QVariant(file->uuid())));
}

TEST(ZRPDF, LocationFollowsRelativeAbsoluteAndAliasPaths)
{
    const QString library = homeFile(QStringLiteral("Shared Library"));
    // Relative paths are resolved below this folder, so it has to be set before a record is asked
    // for its location.
    ZRUserDefaults::standardUserDefaults()->setString(library, ZRUserDefaultsFullSharedLocationKey);
    const QString inside = library + QStringLiteral("/Files/A/paper.pdf");
    ASSERT_TRUE(writeFile(inside, "%PDF-1.4\n"));
    const QString link = homeFile(QStringLiteral("link.pdf"));
    ASSERT_TRUE(QFile::link(inside, link));
    const QString dangling = homeFile(QStringLiteral("dangling.pdf"));
    // The target of this link is not created, so the link exists but leads nowhere.
    ASSERT_TRUE(QFile::link(homeFile(QStringLiteral("gone.pdf")), dangling));

    const struct {
        QString path;
        QString original;
        bool alias;
        QString found;
    } cases[] = {
        {QStringLiteral("Files/A/paper.pdf"), QString(), false, inside},
        {inside, QString(), false, inside},
        {QStringLiteral("Files/A/none.pdf"), QString(), false, QString()},
        {link, QString(), true, inside},
        {dangling, QString(), true, QString()},
        {QString(), inside, false, inside},
        {QStringLiteral("Files/A"), QString(), false, QString()},
    };
    // An alias is answered with the file its link points to, and a dangling one with nothing.
    // "Files/A" exists but is a folder and does not count as a file. A record without a path falls
    // back to its original path. Where no location is found, the file also counts as missing on
    // disk.
    for (const auto& c : cases) {
        auto file = ZRManagedObject::newObject<ZRPDF>();
        file->setPath(c.path);
        file->setOriginal_path(c.original);
        file->setIs_alias(c.alias);
        EXPECT_EQ(file->full_path(), c.found) << c.path.toStdString();
        EXPECT_EQ(file->fileIsMissingOnDisk(), c.found.isNull()) << c.path.toStdString();
    }
    // A record with no path at all has no file to miss, so it is not reported as missing.
    EXPECT_FALSE(ZRManagedObject::newObject<ZRPDF>()->fileIsMissingOnDisk());
}

TEST(ZRPDF, MissingFilesAreExpectedForThreeDaysUnlessAThumbnailExists)
{
    ZRUserDefaults::standardUserDefaults()->setString(QStringLiteral("Local Root"), ZRUserDefaultsLocalLibraryLocationKey);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Two days are 172800 seconds and lie within the three-day limit of 259200; four days are
    // 345600 and lie beyond it. An age of -1 stands for a row without a date, which is still
    // expected to arrive.
    const struct {
        qint64 ageSeconds;
        bool thumbnail;
        bool expected;
    } cases[] = {
        {2 * 86400, false, true},
        {4 * 86400, false, false},
        {2 * 86400, true, false},
        {-1, false, true},
    };
    auto coordinator = TestCoordinator::library();
    for (const auto& c : cases) {
        auto file = storedFileCreatedAt(coordinator, c.ageSeconds < 0 ? QDateTime() : now.addSecs(-c.ageSeconds));
        const QString thumbnail
            = ZRAttachedFileLocator::sharedLocator()->expectedThumbnailPathForManagedObject(*file);
        // The thumbnail is named after the record's uuid, so one written for an earlier case
        // cannot count for a later one.
        ASSERT_TRUE(thumbnail.endsWith(QStringLiteral("/Thumbnails/") + file->uuid() + QStringLiteral(".jpg")));
        if (c.thumbnail) {
            // The content does not have to be a real picture; the test relies on the file being
            // there. A thumbnail shows that the file was present once, so a young record is no
            // longer waiting for its first arrival.
            ASSERT_TRUE(writeFile(thumbnail, "jpeg"));
        }
        EXPECT_EQ(file->missingFileWasPreviouslyPresent(), c.thumbnail);
        EXPECT_EQ(file->missingFileExpectedToArriveSoon(), c.expected) << c.ageSeconds;
        // The row is loaded to check the set-up itself: the date must be missing in the -1 case
        // and present in the others, otherwise the answers above would prove nothing.
        file->hydrate();
        EXPECT_EQ(file->created_at().isValid(), c.ageSeconds >= 0);
    }
}

TEST(ZRPDF, SettingTheOwnerAnnouncesThePreviousOne)
{
    QList<QVariantMap> infos;
    QList<std::shared_ptr<ZRManagedObject>> objects;
    // The observer writes into the two local lists by reference, so the token has to be kept and
    // the observer removed before they go out of scope.
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(nullptr,
        ZRPDFPublicationReferenceChangedNotification, {}, [&](const ZRNotification& notification) {
            infos.append(notification.userInfo());
            objects.append(ZRObjectReference::fromVariant(notification.object()).shared<ZRManagedObject>());
        });
    auto file = ZRManagedObject::newObject<ZRPDF>();
    EXPECT_FALSE(file->hasOwner());
    file->setObject_id(QStringLiteral("PUB-1"));
    file->setObject_id(QStringLiteral("PUB-2"));
    // Setting the same owner again is announced too, with PUB-2 as the old value. That makes three
    // notifications for three calls.
    file->setObject_id(QStringLiteral("PUB-2"));
    ZRNotificationCenter::defaultCenter().removeObserver(token);

    ASSERT_EQ(infos.size(), 3);
    // There was no owner before the first call, so the user info has no oldValue key instead of an
    // empty one.
    EXPECT_TRUE(infos[0].isEmpty());
    EXPECT_EQ(infos[1], (QVariantMap{{QStringLiteral("oldValue"), QStringLiteral("PUB-1")}}));
    EXPECT_EQ(infos[2], (QVariantMap{{QStringLiteral("oldValue"), QStringLiteral("PUB-2")}}));
    EXPECT_EQ(objects[0].get(), file.get());
    EXPECT_TRUE(file->hasOwner());
}

TEST(ZRPDF, PublicationAndOnlineStateComeFromTheOwner)
{
    // The fakes are made before the coordinator so that their classes are registered when a
    // controller is asked for, and they are destroyed after it.
    zr::test::model::FakeControllers fakes;
    auto coordinator = TestCoordinator::library();
    auto publication = zr::test::records::TestPublication::make();
    zr::test::model::FakeControllers::publications(coordinator)->publications.insert(
        QStringLiteral("PUB-1"), publication);
    auto file = ZRManagedObject::newObject<ZRPDF>(coordinator);
    // The publication is already known to the controller, but the file has no owner id yet and so
    // finds nothing.
    EXPECT_FALSE(file->publication());
    file->setObject_id(QStringLiteral("PUB-1"));
    EXPECT_EQ(file->publication(), publication);
    EXPECT_FALSE(file->tomelyOnline());
    // The publication object is shared with the controller, so changing it here changes the file's
    // answer without touching the file.
    publication->setSubsection(QStringLiteral("online--group"));
    EXPECT_TRUE(file->tomelyOnline());
}

TEST(ZRPDF, PrimaryFilesSortFirstThenOlderOnes)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto coordinator = TestCoordinator::library();
    auto older = storedFileCreatedAt(coordinator, now.addDays(-3));
    auto newer = storedFileCreatedAt(coordinator, now);
    // Less means that the record sorts first: the one made three days ago precedes the one made
    // now.
    EXPECT_EQ(older->compare(*newer), std::weak_ordering::less);
    // The primary mark outranks the date and turns the order round. Both directions are compared,
    // since a sort needs them to agree, and a record is equivalent to itself.
    newer->setIs_primary(true);
    EXPECT_EQ(newer->compare(*older), std::weak_ordering::less);
    EXPECT_EQ(older->compare(*newer), std::weak_ordering::greater);
    EXPECT_EQ(older->compare(*older), std::weak_ordering::equivalent);
}

TEST(ZRPDF, DownloadAddressAndDriveLinks)
{
    auto file = ZRManagedObject::newObject<ZRPDF>();
    EXPECT_TRUE(file->url().isNull());
    file->setUrl(QStringLiteral("https://example.org/paper.pdf"));
    EXPECT_EQ(file->url(), QStringLiteral("https://example.org/paper.pdf"));
    // A null address removes the stored one, and the getter answers null again.
    file->setUrl(QString());
    EXPECT_TRUE(file->url().isNull());

    EXPECT_TRUE(file->googleDriveURL().isEmpty());
    file->setGoogleDriveURL(QUrl(QStringLiteral("https://drive.example.com/file/d/1")));
    EXPECT_EQ(file->googleDriveURL(), QUrl(QStringLiteral("https://drive.example.com/file/d/1")));
    // An empty URL clears the drive link. The general lookup by source must agree, since it is
    // asked for the same link.
    file->setGoogleDriveURL(QUrl());
    EXPECT_TRUE(file->googleDriveURL().isEmpty());
    EXPECT_TRUE(file->externalURLForSource(ZRExternalURLSourceGoogleDrive).isEmpty());

    file->setExternalID(QStringLiteral("drive-id"), ZRExternalIDSourceGoogleDrive);
    // The id was set through the general call with the drive source, and the drive getter finds it
    // there.
    EXPECT_EQ(file->googleDriveIdentifier(), QStringLiteral("drive-id"));
    // Setting the cached identifier to null makes the getter answer null, although an id was set
    // just before.
    file->setCachedGoogleDriveIdentifier(QString());
    EXPECT_TRUE(file->googleDriveIdentifier().isNull());
}

TEST(ZRPDF, DeletionForgetsTheAliasAndTheOriginalPath)
{
    auto coordinator = TestCoordinator::library();
    auto file = ZRManagedObject::newObject<ZRPDF>(coordinator);
    file->setIs_alias(true);
    file->setOriginal_path(QStringLiteral("/in/paper.pdf"));
    // The record is saved first so that there is a row to delete.
    ASSERT_TRUE(file->save());
    ASSERT_TRUE(file->deleteObject());
    // The shared pointer keeps the object alive after its row is gone, so its fields can still be
    // read. Both values were set above, which shows that the deletion cleared them.
    EXPECT_FALSE(file->is_alias());
    EXPECT_TRUE(file->original_path().isNull());
}
