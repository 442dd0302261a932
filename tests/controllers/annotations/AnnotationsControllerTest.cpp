/*
 * Runs the annotations controller against a stored library and checks how it creates, copies,
 * imports, selects and deletes annotations. The fixture gives a test one publication with a stored
 * primary file. A test then calls the controller and compares what it left in up to three places:
 * the Annotation table, read with SQL counts, the controller's map of live objects, and the file's
 * flat and per-page caches. Helpers that write rows directly leave those caches alone, so a test
 * can tell what the controller reads from what it has already cached. Announcements are delivered
 * through the main loop, so tests that count them run that loop first.
 */
#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "platform/core/ZRLog.h"
#include "tests/controllers/StoredLibraryTest.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <chrono>
#include <future>
#include <thread>

// Readable texts in failure messages.
using namespace zr::test::controllers;
using namespace zr::test::storage;

namespace {

// A library whose publications answer the files' owner lookups.
class AnnotationsControllerTest : public StoredLibraryTest {
protected:
    // Other suites of the program stand fakes in under the controller's name.
    static void SetUpTestSuite()
    {
        StoredLibraryTest::SetUpTestSuite();
        // Binds the controller's name to the real class before the first SetUp asks the store for
        // a controller by that name.
        ZRManagedObjectsController::registerConcreteControllerClass<ZRAnnotationsController>(
            ZRAnnotationsController::controllerClassName);
    }
    void SetUp() override
    {
        // The base goes first because the lookups below need its store.
        StoredLibraryTest::SetUp();
        annotations = controllerOf<ZRAnnotationsController>(store, ZRAnnotationsController::controllerClassName);
        files = controllerOf<ZRPDFsController>(store, ZRPDFsController::controllerClassName);
        // The qualified name is needed because the member publication hides the base's function of
        // the same name.
        publication = StoredLibraryTest::publication();
        file = storedFile(publication, QStringLiteral("md5-a"));
    }

    // A stored primary file of the publication.
    std::shared_ptr<ZRPDF> storedFile(const std::shared_ptr<ZRManagedObject>& owner, const QString& md5)
    {
        auto stored = files->newPDFWithOriginalPath(QStringLiteral("/in/%1.pdf").arg(md5), false);
        stored->setObject_id(owner->uuid());
        stored->setIs_primary(true);
        stored->setMd5(md5);
        // Derived from the md5, so md5-a gives fp-md5-a. The copy test looks for exactly these
        // pairs in the logged warnings.
        stored->setFingerprint(QStringLiteral("fp-") + md5);
        // A non-fatal check, because the fatal ASSERT macros return without a value and can't be
        // used in a function that returns one.
        EXPECT_TRUE(stored->save());
        return stored;
    }

    // A file record of the store that has no row yet.
    std::shared_ptr<ZRPDF> unsavedFile(const QString& owner)
    {
        // The object belongs to the store but is not saved here. Passing an empty owner gives a
        // file without a publication, which the refusal tests rely on.
        auto unsaved = std::dynamic_pointer_cast<ZRPDF>(ZRManagedObject::newObject(ZRPDF::staticClass(), store));
        unsaved->setObject_id(owner);
        unsaved->setIs_primary(true);
        return unsaved;
    }

    // A stored, registered annotation of the class, written without the
    // controller's cache upkeep.
    template <class T> std::shared_ptr<T> stored(const QString& objectID, qint64 page, qint32 type = -1)
    {
        auto annotation = ZRManagedObject::newObject<T>(store);
        annotation->setObject_id(objectID);
        annotation->setPage_nr(page);
        // A negative type leaves the new object's own type as it is. Highlights pass a type to
        // become an underline or a strike-out, for example.
        if (type >= 0)
            annotation->setType(type);
        EXPECT_TRUE(annotation->save());
        // Puts the saved object into the identity map, so later selections hand back this very
        // instance, which several tests compare by pointer.
        annotations->registerNewObjectWithContext(annotation);
        return annotation;
    }
    std::shared_ptr<ZRHyperlink> storedLink(const QString& objectID, qint64 page)
    {
        return stored<ZRHyperlink>(objectID, page, ZRAnnotationTypeHyperlink);
    }

    qint64 rowsWithUUID(const QString& uuid)
    {
        // Counts rows in the database, not live objects, so 0 means the annotation was never
        // stored or has been deleted.
        return count(QStringLiteral("SELECT COUNT(*) FROM Annotation WHERE uuid = ?"), {uuid});
    }

    template <class List> static QStringList uuids(const List& list)
    {
        QStringList out;
        // The list's order is kept, so comparing the result with an expected list also checks the
        // sorting. The cast lets one helper serve lists with different element types.
        for (const auto& entry : list)
            out.append(std::dynamic_pointer_cast<ZRManagedObject>(entry)->uuid());
        return out;
    }

    std::shared_ptr<ZRAnnotationsController> annotations;
    std::shared_ptr<ZRPDFsController> files;
    std::shared_ptr<ZRManagedObject> publication;
    // The publication's primary file with md5 md5-a. It is made anew for each test, because the
    // test framework builds a fresh fixture object every time.
    std::shared_ptr<ZRPDF> file;
};

TEST_F(AnnotationsControllerTest, SelectionsTellKindsFilesAndWaitingAnnotationsApart)
{
    const auto other = storedFile(publication, QStringLiteral("md5-b"));
    const QString a = file->uuid();
    const QString b = other->uuid();
    const QString waiting = ZRAnnotationsController::missingFileObjectID;
    // Page 4 is stored before page 0 on purpose: the selections must answer 0 then 4, which shows
    // they sort by page and not by insertion.
    const auto noteA4 = stored<ZRNote>(a, 4);
    const auto noteA0 = stored<ZRNote>(a, 0);
    const auto noteB = stored<ZRNote>(b, 2);
    const auto noteWaiting = stored<ZRNote>(waiting, 3);
    const auto underline = stored<ZRHighlight>(a, 1, ZRAnnotationTypeUnderline);
    const auto strikeWaiting = stored<ZRHighlight>(waiting, 0, ZRAnnotationTypeStrikeOut);
    const auto inkA = stored<ZRInkAnnotation>(a, 1);
    const auto inkWaiting = stored<ZRInkAnnotation>(waiting, 5);
    const auto link = storedLink(a, 0);
    // A row of a type without class is never loaded.
    ASSERT_TRUE(store->executeSQL(
        QStringLiteral("INSERT INTO Annotation (uuid, type, object_id, page_nr) VALUES ('rating', 7, ?, 0)"), {a}));

    // Notes of several files come back ordered by file uuid and then by page. The uuids are made
    // at run time, so the expected order is worked out here: if b sorts before a, the list is
    // noteB, noteA0, noteA4.
    const QString first = a < b ? a : b;
    const QStringList notesByFile = first == a ? QStringList{noteA0->uuid(), noteA4->uuid(), noteB->uuid()}
                                               : QStringList{noteB->uuid(), noteA0->uuid(), noteA4->uuid()};
    // Each row calls its selection while the table is built. The name is only there to identify
    // the failing case in the loop below.
    const struct {
        const char* name;
        ZRAnnotationsController::AnnotationList answer;
        QStringList expected;
    } cases[] = {
        {"notesForPDF", annotations->notesForPDF(*file), {noteA0->uuid(), noteA4->uuid()}},
        {"highlightsForPDF", annotations->highlightsForPDF(*file), {underline->uuid()}},
        {"inkAnnotationsForPDF", annotations->inkAnnotationsForPDF(*file), {inkA->uuid()}},
        {"notesWithPDF", annotations->notesWithPDF(), notesByFile},
        {"allHighlights", annotations->allHighlights(), {underline->uuid()}},
        {"allInkAnnotations", annotations->allInkAnnotations(), {inkA->uuid()}},
        {"notesWithMissingPDF", annotations->notesWithMissingPDF(), {noteWaiting->uuid()}},
        {"highlightsWithMissingPDF", annotations->highlightsWithMissingPDF(), {strikeWaiting->uuid()}},
        {"inkAnnotationsWithMissingPDF", annotations->inkAnnotationsWithMissingPDF(), {inkWaiting->uuid()}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uuids(c.answer), c.expected) << c.name;

    const QStringList all = uuids(annotations->allAnnotations());
    // Ten rows exist. Leaving out the three annotations that wait for a file and the one of type 7
    // gives six: three notes, the underline, one ink annotation and the link.
    EXPECT_EQ(all.size(), 6);
    EXPECT_TRUE(all.contains(link->uuid()));
    EXPECT_FALSE(all.contains(noteWaiting->uuid()));
    EXPECT_FALSE(all.contains(QStringLiteral("rating")));
    // Rows load as the live objects of the identity map.
    EXPECT_EQ(annotations->notesForPDF(*file).value(0), noteA0);
}

TEST_F(AnnotationsControllerTest, AFilesCachesHoldNotesThenHighlightsThenInkByPage)
{
    const auto note = stored<ZRNote>(file->uuid(), 4);
    const auto highlight = stored<ZRHighlight>(file->uuid(), 1, ZRAnnotationTypeUnderline);
    const auto ink = stored<ZRInkAnnotation>(file->uuid(), 1);
    // Shares page 1 with the highlight and the ink annotation, yet must not show up in the file's
    // lists. Only allAnnotations includes hyperlinks.
    storedLink(file->uuid(), 1);

    const ZRPDF::AnnotationList all = annotations->annotationsForPDF(*file);
    // Kind comes before page in the flat list: the note on page 4 precedes the highlight on page
    // 1.
    EXPECT_EQ(uuids(all), (QStringList{note->uuid(), highlight->uuid(), ink->uuid()}));
    EXPECT_EQ(uuids(file->cachedAnnotations().value()), uuids(all));
    const ZRPDF::AnnotationsByPage byPage = file->cachedAnnotationsByPage().value();
    // Only pages 1 and 4 have an entry; a page gets none for being empty.
    EXPECT_EQ(byPage.keys().size(), 2);
    // Within one page the order of kinds still holds, highlight before ink.
    EXPECT_EQ(uuids(byPage.value(1)), (QStringList{highlight->uuid(), ink->uuid()}));
    EXPECT_EQ(uuids(byPage.value(4)), QStringList{note->uuid()});
    EXPECT_EQ(uuids(file->annotationsForPage(1).value()), uuids(byPage.value(1)));
    // A page without annotations answers an empty optional and not an empty list, so callers must
    // test the result before using its value.
    EXPECT_FALSE(file->annotationsForPage(2));

    // Every request reads the database again.
    const auto later = stored<ZRNote>(file->uuid(), 0);
    // The new note on page 0 was stored behind the cache's back. It comes first because notes are
    // sorted by page, ahead of the one on page 4.
    EXPECT_EQ(annotations->annotationsForPDF(*file).value(0), later);

    const auto unsaved = unsavedFile(publication->uuid());
    // A file without a row gets an empty answer, and its caches stay unset. Unset and filled with
    // nothing are different states.
    EXPECT_TRUE(annotations->annotationsForPDF(*unsaved).isEmpty());
    EXPECT_FALSE(unsaved->cachedAnnotations());
    EXPECT_FALSE(unsaved->cachedAnnotationsByPage());
}

TEST_F(AnnotationsControllerTest, AddingAnAnnotationTheCachesHoldChangesNothingButIsAnnounced)
{
    const QString updates = zr::notificationNameForModelType(ZRModelTypePDF, QStringLiteral("update"));
    AnnouncementRecorder recorder({updates});
    const auto note = annotations->newNoteForPDF(*file, 2, false);
    ASSERT_TRUE(note);
    // Taken after the creation has already put the note into the cache, so both additions below
    // are repeats.
    const auto held = file->cachedAnnotations().value();
    annotations->addAnnotationToPDF(note, *file);
    annotations->addAnnotationToPDF(note, *file);
    // Compares the whole list with the copy taken before, so a duplicate or a changed order would
    // both fail.
    EXPECT_EQ(file->cachedAnnotations().value(), held);
    EXPECT_EQ(uuids(file->annotationsForPage(2).value()), QStringList{note->uuid()});

    // The recorder writes an event as the notification's name, a space and the object's uuid.
    // Including the uuid keeps updates of other files out of the count.
    const QString mine = updates + QLatin1Char(' ') + file->uuid();
    // Waiting for at least three and then requiring exactly three makes a surplus announcement
    // fail the check instead of running out the time.
    zr::test::runMainLoopUntil([&] { return recorder.events().count(mine) >= 3; }, std::chrono::seconds(10));
    EXPECT_EQ(recorder.events().count(mine), 3) << "one for the creation, one for each addition";
}

TEST_F(AnnotationsControllerTest, NewAnnotationsAreStoredRegisteredAndCachedTemporaryOnesOnlyCached)
{
    const QString adds = zr::notificationNameForModelType(ZRModelTypeAnnotation, QStringLiteral("add"));
    AnnouncementRecorder recorder({adds});
    const auto note = annotations->newNoteForPDF(*file, 3, false);
    const auto highlight = annotations->newHighlightForPDF(*file, 3, false);
    // The last argument makes the annotation temporary: it gets no row, no entry in the identity
    // map and no add announcement, but the file's caches still hold it.
    const auto ink = annotations->newInkAnnotationForPDF(*file, 0, true);
    ASSERT_TRUE(note && highlight && ink);

    // A new note starts with color 1 and a new highlight with color 0.
    EXPECT_EQ(note->color(), 1);
    EXPECT_EQ(highlight->color(), 0);
    EXPECT_EQ(note->object_id(), file->uuid());
    EXPECT_EQ(rowsWithUUID(note->uuid()), 1);
    EXPECT_EQ(rowsWithUUID(highlight->uuid()), 1);
    // The map must return the same object that was handed to the caller, not a second one loaded
    // from the row.
    EXPECT_EQ(annotations->cachedObjectWithUUID(note->uuid()), note);
    EXPECT_TRUE(ink->temporary());
    EXPECT_EQ(rowsWithUUID(ink->uuid()), 0);
    EXPECT_FALSE(annotations->cachedObjectWithUUID(ink->uuid()));
    EXPECT_EQ(uuids(file->annotationsForPage(3).value()), (QStringList{note->uuid(), highlight->uuid()}));
    EXPECT_EQ(uuids(file->annotationsForPage(0).value()), QStringList{ink->uuid()});

    // Two announcements are due, one each for the note and the highlight. Waiting for them first
    // gives the check for the temporary ink annotation its meaning.
    recorder.waitFor(2);
    // The casts give the entries one common type, without which the braced list could not be
    // deduced.
    for (const auto& made : {std::static_pointer_cast<ZRAnnotation>(note), std::static_pointer_cast<ZRAnnotation>(highlight)})
        EXPECT_EQ(recorder.events().count(adds + QLatin1Char(' ') + made->uuid()), 1);
    EXPECT_EQ(recorder.events().count(adds + QLatin1Char(' ') + ink->uuid()), 0);
}

TEST_F(AnnotationsControllerTest, AnAnnotationWaitsForItsUnsavedFileAndIsAttachedOnceTheFileIsStored)
{
    const auto unsaved = unsavedFile(publication->uuid());
    const auto note = annotations->newNoteForPDF(*unsaved, 1, false);
    ASSERT_TRUE(note);
    // With no row to point at, the note gets the placeholder owner -1 and keeps the publication's
    // uuid as an extensible property. That property is what later leads it to its file.
    EXPECT_EQ(note->object_id(), QStringLiteral("-1"));
    EXPECT_EQ(note->extensiblePropertyForKey(QStringLiteral("publication_uuid")).toString(), publication->uuid());
    EXPECT_EQ(uuids(annotations->notesWithMissingPDF()), QStringList{note->uuid()});
    // The unsaved file's own list already holds the note although the database can't connect the
    // two yet.
    EXPECT_EQ(uuids(unsaved->annotations()), QStringList{note->uuid()});

    // Others wait for a publication without file, and for one that is gone.
    const auto bare = StoredLibraryTest::publication();
    // This publication never gets a stored file, so the highlight has nothing to be attached to
    // when the waiting annotations are resolved.
    const auto orphan = annotations->newHighlightForPDF(*unsavedFile(bare->uuid()), 0, false);
    const auto lost = stored<ZRInkAnnotation>(ZRAnnotationsController::missingFileObjectID, 2);
    // Names a publication that does not exist. The property has to be saved, because the
    // annotation was stored before it was set.
    lost->setExtensiblePropertyValue(QStringLiteral("no-such-publication"), QStringLiteral("publication_uuid"));
    ASSERT_TRUE(lost->save());

    // The first file of the setup is the publication's primary file until
    // the new one is stored in its place.
    file->setIs_primary(false);
    ASSERT_TRUE(file->save());
    ASSERT_TRUE(unsaved->save());
    // Registering makes lookups of the file answer this instance, whose annotations are checked
    // below.
    files->registerNewObjectWithContext(unsaved);
    // Goes through the waiting annotations: those whose publication now has a primary file are
    // attached to it, and those without such a file or publication are deleted.
    annotations->resolveAnnotationsWithMissingPDF();

    EXPECT_EQ(note->object_id(), unsaved->uuid());
    // The property only serves the waiting state, so it is gone once object_id names a real file.
    EXPECT_FALSE(note->extensiblePropertyForKey(QStringLiteral("publication_uuid")).isValid());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Annotation WHERE uuid = ? AND object_id = ?"),
                  {note->uuid(), unsaved->uuid()}),
        1);
    // The note was in this list before resolving, and attaching it must not enter it a second
    // time.
    EXPECT_EQ(uuids(unsaved->annotations()), QStringList{note->uuid()});
    EXPECT_EQ(rowsWithUUID(orphan->uuid()), 0);
    EXPECT_EQ(rowsWithUUID(lost->uuid()), 0);
    EXPECT_TRUE(annotations->notesWithMissingPDF().isEmpty());
    EXPECT_EQ(uuids(annotations->notesForPDF(*unsaved)), QStringList{note->uuid()});
}

TEST_F(AnnotationsControllerTest, AFileWithoutRowOrPublicationIsRefusedBeforeAnythingIsMade)
{
    const auto homeless = unsavedFile(QString());
    const qint64 before = count(QStringLiteral("SELECT COUNT(*) FROM Annotation"));
    try {
        annotations->newNoteForPDF(*homeless, 0, false);
        ADD_FAILURE() << "no exception";
    } catch (const ZRInvalidArgumentException& exception) {
        // The two spaces after the word publication are expected: the missing publication's empty
        // uuid is inserted between them.
        EXPECT_EQ(exception.reason(), QStringLiteral("PDF %1 has nil UID and its publication  has nil uuid").arg(homeless->uuid()));
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Annotation")), before);
    // Nothing may have been registered either. An annotation made before the check would remain
    // here without a row.
    EXPECT_TRUE(annotations->cachedObjects().isEmpty());
    EXPECT_FALSE(homeless->cachedAnnotations());
}

TEST_F(AnnotationsControllerTest, AThrowInsideTheCallersTransactionRollsItBackAndReleasesTheStore)
{
    // Belongs to a stored file, so the copy below fails because of its target and not because of
    // its source.
    const auto source = stored<ZRNote>(file->uuid(), 0);
    const auto homeless = unsavedFile(QString());
    const QString marker = QStringLiteral("written before the throw");
    EXPECT_THROW(store->transaction([&] {
        // Writes inside the transaction before the throw, so there is something to roll back.
        EXPECT_TRUE(store->executeSQL(
            QStringLiteral("UPDATE Annotation SET text = ? WHERE uuid = ?"), {marker, source->uuid()}));
        // Throws, so the return after it is never reached and the exception travels out through
        // transaction().
        annotations->newAnnotationForPDF(*homeless, source, false);
        return true;
    }),
        ZRInvalidArgumentException);
    // Level 0 means that the exception closed the transaction on its way out.
    EXPECT_EQ(store->transactionLevel(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Annotation WHERE text = ?"), {marker}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Annotation")), 1);

    // Another thread can write at once: nothing holds the store's lock.
    auto writer = std::async(std::launch::async, [&] {
        return store->transaction([&] { return annotations->newNoteForPDF(*file, 1, false) != nullptr; });
    });
    // The wait is bounded, so a lock that is still held is reported as a timeout after thirty
    // seconds.
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(writer.get());
    // The source note plus the one the other thread wrote.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Annotation")), 2);
}

TEST_F(AnnotationsControllerTest, CopiesTakeTheSourcesKindAndPropertiesOntoTheTargetFile)
{
    // Its md5 and fingerprint differ from those of the source file, which causes the warnings
    // counted at the end. The copies are made all the same.
    const auto target = storedFile(publication, QStringLiteral("md5-b"));

    const auto note = annotations->newNoteForPDF(*file, 2, false);
    note->setContents(QStringLiteral("see p. 3"));
    note->setAnchorPoint(QPointF(40, 500));
    note->setColor(4);
    const auto highlight = annotations->newHighlightForPDF(*file, 5, false);
    highlight->setType(ZRAnnotationTypeThickUnderline);
    highlight->setRectValues(QList<QRectF>{QRectF(10, 20, 100, 12), QRectF(10, 34, 80, 12)});
    highlight->setTextOrderIndexRange({120, 44});
    highlight->setText(QStringLiteral("marked words"));
    const auto ink = annotations->newInkAnnotationForPDF(*file, 1, false);
    ink->setLines(QList<ZRInkAnnotation::Line>{{QPointF(1, 2), QPointF(3, 4)}, {QPointF(5, 6)}});
    ink->setLine_width(2.5);
    for (const auto& made : {std::static_pointer_cast<ZRAnnotation>(note), std::static_pointer_cast<ZRAnnotation>(highlight),
             std::static_pointer_cast<ZRAnnotation>(ink)})
        ASSERT_TRUE(made->save());

    QStringList warnings;
    // The sink holds a reference to the local list, so it is taken away again before the next
    // assertion that could leave the test early.
    zr::log::setSink([&](ZRLogFlag, const QString& line) { warnings.append(line); });
    const auto noteCopy = std::dynamic_pointer_cast<ZRNote>(annotations->newAnnotationForPDF(*target, note, false));
    const auto highlightCopy
        = std::dynamic_pointer_cast<ZRHighlight>(annotations->newAnnotationForPDF(*target, highlight, false));
    // Copied as temporary, unlike the other two. It takes over lines and width but is left out of
    // the row checks below.
    const auto inkCopy = std::dynamic_pointer_cast<ZRInkAnnotation>(annotations->newAnnotationForPDF(*target, ink, true));
    zr::log::setSink({});
    ASSERT_TRUE(noteCopy && highlightCopy && inkCopy);

    EXPECT_EQ(noteCopy->contents(), QStringLiteral("see p. 3"));
    EXPECT_EQ(noteCopy->anchorPoint(), QPointF(40, 500));
    EXPECT_EQ(noteCopy->color(), 4);
    EXPECT_EQ(noteCopy->page_nr(), 2);
    // The exact type has to be carried over. Matching only the class would turn the thick
    // underline into a plain highlight.
    EXPECT_EQ(highlightCopy->type(), ZRAnnotationTypeThickUnderline);
    EXPECT_EQ(highlightCopy->rectValues(), highlight->rectValues());
    EXPECT_EQ(highlightCopy->textOrderIndexRange(), (ZRTextRange{120, 44}));
    EXPECT_EQ(highlightCopy->text(), QStringLiteral("marked words"));
    EXPECT_EQ(inkCopy->lines(), ink->lines());
    EXPECT_EQ(inkCopy->line_width(), 2.5);
    EXPECT_TRUE(inkCopy->temporary());

    for (const auto& copy : {std::static_pointer_cast<ZRAnnotation>(noteCopy), std::static_pointer_cast<ZRAnnotation>(highlightCopy)}) {
        EXPECT_EQ(copy->object_id(), target->uuid());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Annotation WHERE uuid = ? AND object_id = ?"),
                      {copy->uuid(), target->uuid()}),
            1);
    }
    // The stored copies read back with their kind's values.
    EXPECT_EQ(count(QStringLiteral("SELECT type FROM Annotation WHERE uuid = ?"), {highlightCopy->uuid()}),
        ZRAnnotationTypeThickUnderline);
    EXPECT_EQ(uuids(target->annotationsForPage(5).value()), QStringList{highlightCopy->uuid()});
    // One warning for each of the three copies, the temporary one included. In its text A is the
    // target file and B the source file.
    EXPECT_EQ(warnings.filter(QStringLiteral("WARNING! The MD5 or fingerprint")).size(), 3);
    EXPECT_EQ(warnings.filter(QStringLiteral("A: MD5:md5-b fingerprint:fp-md5-b")).size(), 3);
    EXPECT_EQ(warnings.filter(QStringLiteral("B: MD5:md5-a fingerprint:fp-md5-a")).size(), 3);
}

TEST_F(AnnotationsControllerTest, CopiesWithoutSourceFileOrCopyRuleMakeNothing)
{
    // Has the same md5 as the fixture's file, so differing contents play no part in the refusals
    // below.
    const auto target = storedFile(publication, QStringLiteral("md5-a"));
    const auto gone = stored<ZRHighlight>(QStringLiteral("no-such-file"), 0);
    const auto link = storedLink(file->uuid(), 0);
    const qint64 before = count(QStringLiteral("SELECT COUNT(*) FROM Annotation"));
    // Both refusals answer null and do not throw: the first because no file has the source's
    // object_id, the second because the source is a hyperlink.
    EXPECT_FALSE(annotations->newAnnotationForPDF(*target, gone, false));
    EXPECT_FALSE(annotations->newAnnotationForPDF(*target, link, false));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Annotation")), before);
}

TEST_F(AnnotationsControllerTest, PropertiesMoveOnlyBetweenAnnotationsOfOneKind)
{
    const auto note = stored<ZRNote>(file->uuid(), 0);
    const auto highlight = stored<ZRHighlight>(file->uuid(), 0);
    try {
        ZRAnnotationsController::importPropertiesOfAnnotation(*note, *highlight);
        ADD_FAILURE() << "no exception";
    } catch (const ZRInvalidArgumentException& exception) {
        // The message names the source's class first and the receiving class second, the same
        // order as the arguments.
        EXPECT_EQ(exception.reason(), QStringLiteral("Cannot import properties from a ZRNote to a ZRHighlight"));
    }
    const auto link = storedLink(file->uuid(), 0);
    const auto otherLink = storedLink(file->uuid(), 1);
    // Being of the same kind is not enough: two hyperlinks are refused as well.
    EXPECT_THROW(ZRAnnotationsController::importPropertiesOfAnnotation(*link, *otherLink), ZRInvalidArgumentException);
}

TEST_F(AnnotationsControllerTest, AnAnnotationFromADeviceIsMadeUnsavedWithItsDate)
{
    // The source is temporary but the result below must not be, so this flag is not among the
    // values taken over.
    const auto source = annotations->newHighlightForPDF(*file, 6, true);
    source->setType(ZRAnnotationTypeStrikeOut);
    source->setText(QStringLiteral("struck"));
    const QDateTime edited = QDateTime::fromSecsSinceEpoch(1'600'000'000, QTimeZone::utc());
    source->setUpdated_at(edited);

    const auto made = std::dynamic_pointer_cast<ZRHighlight>(annotations->newAnnotationFromAnnotation(*source));
    ASSERT_TRUE(made);
    // The result has no row, no controller and no entry in the identity map. Storing and
    // registering it is left to the caller.
    EXPECT_FALSE(made->rowUID());
    EXPECT_FALSE(made->temporary());
    EXPECT_FALSE(made->controller());
    EXPECT_FALSE(annotations->cachedObjectWithUUID(made->uuid()));
    // The date comes from the source, so building the object must not stamp it with the present
    // time.
    EXPECT_EQ(made->updated_at(), edited);
    EXPECT_EQ(made->type(), ZRAnnotationTypeStrikeOut);
    EXPECT_EQ(made->text(), QStringLiteral("struck"));
    EXPECT_EQ(made->page_nr(), 6);
}

TEST_F(AnnotationsControllerTest, AnotherLibrarysAnnotationIsTakenOverOnceWithinItsSubsection)
{
    const QString source = QStringLiteral("library-b");
    const auto form = [&](const QString& uuid, const QString& subsection, const QString& contents) {
        QVariantMap map{{QStringLiteral("object_id"), QStringLiteral("their-file")},
            {QStringLiteral("type"), 0}, {QStringLiteral("source_id"), source}, {QStringLiteral("uuid"), uuid},
            {QStringLiteral("page_nr"), 3}, {QStringLiteral("contents"), contents}};
        // Without a subsection the key is left out entirely and not set to an empty value. The
        // last part of the test depends on this.
        if (!subsection.isEmpty())
            map.insert(QStringLiteral("subsection"), subsection);
        return map;
    };

    // A uuid of this library in another subsection is not merged into.
    const auto local = stored<ZRNote>(file->uuid(), 0);
    local->setSubsection(QStringLiteral("group-1"));
    ASSERT_TRUE(local->save());
    bool existed = true;
    // The flag starts as the opposite of the expected answer, here and in the later calls, so a
    // call that does not write it would fail.
    const auto fresh = annotations->annotationForTemporaryDictionary(
        form(local->uuid(), QStringLiteral("group-2"), QStringLiteral("theirs")), &existed);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, local);
    EXPECT_FALSE(existed);
    EXPECT_EQ(fresh->subsection(), QStringLiteral("group-2"));
    EXPECT_EQ(fresh->contents(), QStringLiteral("theirs"));
    // A count of one also shows that the new annotation has a uuid of its own. Had it kept the
    // form's uuid, the row of local would be counted too.
    EXPECT_EQ(rowsWithUUID(fresh->uuid()), 1);
    EXPECT_EQ(annotations->cachedObjectWithUUID(fresh->uuid()), fresh);

    // The same form again finds the annotation made the first time through its
    // origin record and fills only what it lacks.
    fresh->setContents(QStringLiteral("edited here"));
    ASSERT_TRUE(fresh->save());
    auto again = form(local->uuid(), QStringLiteral("group-2"), QStringLiteral("theirs"));
    // A value the first form did not carry. It must be filled in, while contents, already set and
    // edited here, must stay.
    again.insert(QStringLiteral("created_by"), QStringLiteral("them"));
    existed = false;
    EXPECT_EQ(annotations->annotationForTemporaryDictionary(again, &existed), fresh);
    EXPECT_TRUE(existed);
    EXPECT_EQ(fresh->contents(), QStringLiteral("edited here"));
    // Checks the row and not the object, so the filled value must have been saved by the call
    // itself.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Annotation WHERE created_by = 'them' AND uuid = ?"),
                  {fresh->uuid()}),
        1);
    // Just local and the one made from the first form; the repeated form added no row.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Annotation")), 2);

    // A uuid of this library without subsection in the form is merged into and
    // gets an origin record; the record then finds it for that source.
    existed = false;
    EXPECT_EQ(annotations->annotationForTemporaryDictionary(form(local->uuid(), {}, QStringLiteral("x")), &existed), local);
    EXPECT_TRUE(existed);
    // The origin record ties this library's uuid to the uuid used by the source. Both are the same
    // here because the form was matched by uuid.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM SyncEvent WHERE type = 6 AND subtype = 150 AND device_id = ? "
                                   "AND remote_id = ? AND source_id = ?"),
                  {local->uuid(), local->uuid(), source}),
        1);
}

TEST_F(AnnotationsControllerTest, AFormWithoutOwnerTypeOrSourceIsRefused)
{
    // A form with just the required keys. Each case removes one of them or replaces the type, so
    // one thing is wrong at a time.
    const QVariantMap complete{{QStringLiteral("object_id"), QStringLiteral("f")}, {QStringLiteral("type"), 2},
        {QStringLiteral("source_id"), QStringLiteral("s")}};
    const struct {
        const char* name;
        QString removed;
        QVariant type;
    } cases[] = {
        {"no owner", QStringLiteral("object_id"), 2},
        {"no type", QStringLiteral("type"), {}},
        {"no source", QStringLiteral("source_id"), 2},
        {"type without class", {}, 7},
        {"type that is no number", {}, QStringLiteral("note")},
    };
    for (const auto& c : cases) {
        QVariantMap form = complete;
        if (!c.removed.isEmpty())
            form.remove(c.removed);
        // An invalid variant means that the case leaves the type alone. That way the case without
        // a type does not get the key back.
        if (c.type.isValid())
            form.insert(QStringLiteral("type"), c.type);
        bool flag = true;
        EXPECT_FALSE(annotations->annotationForTemporaryDictionary(form, &flag)) << c.name;
        // A refused form leaves the caller's flag untouched, so the flag tells something only when
        // an annotation is returned.
        EXPECT_TRUE(flag) << c.name;
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Annotation")), 0);
}

TEST_F(AnnotationsControllerTest, DeletingTakesTheAnnotationOutOfItsFileAndRepeatedNoticesChangeNothing)
{
    const QString deletes = zr::notificationNameForModelType(ZRModelTypeAnnotation, QStringLiteral("delete"));
    AnnouncementRecorder recorder({deletes});
    // Both notes are on page 0, so removing one must leave the other in that page's list.
    const auto kept = annotations->newNoteForPDF(*file, 0, false);
    const auto note = annotations->newNoteForPDF(*file, 0, false);
    ASSERT_TRUE(annotations->deleteObject(note));
    EXPECT_EQ(rowsWithUUID(note->uuid()), 0);
    EXPECT_FALSE(annotations->cachedObjectWithUUID(note->uuid()));
    EXPECT_EQ(uuids(file->annotations()), QStringList{kept->uuid()});
    EXPECT_EQ(uuids(file->annotationsForPage(0).value()), QStringList{kept->uuid()});

    // Notices of the deletion and addition arrive again, local and merged.
    const ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    for (const qint64 source : {0, 1, 1}) {
        const QVariantMap info{{ZRManagedObjectNotificationSourceKey, source}};
        zr::postNotificationForDeletingManagedObject(center, note, info);
        zr::postNotificationForAddingManagedObject(center, kept, info);
    }
    // The same steps once more by direct call: removing what is already gone and adding what is
    // already held.
    annotations->removeAnnotationFromPDF(note, *file);
    annotations->addAnnotationToPDF(kept, *file);
    const QString mine = deletes + QLatin1Char(' ') + note->uuid();
    zr::test::runMainLoopUntil([&] { return recorder.events().count(mine) >= 6; }, std::chrono::seconds(10));
    // The files controller empties a file's caches on merged notices, on its
    // observation queue.
    files->observationQueue().sync([] { });
    EXPECT_EQ(uuids(file->annotations()), QStringList{kept->uuid()});
    // Reads the rows again after the repeated notices, so neither the caches nor the database may
    // have the deleted note back.
    EXPECT_EQ(uuids(annotations->annotationsForPDF(*file)), QStringList{kept->uuid()});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Annotation")), 1);
}

TEST_F(AnnotationsControllerTest, ADeletionWhileTheStoreIsSuspendedWaitsForTheDeferredWritePass)
{
    const auto note = annotations->newNoteForPDF(*file, 1, false);
    store->suspend();
    // Answers true although nothing has been deleted yet; the deferral shows only in the object's
    // flag.
    EXPECT_TRUE(annotations->deleteObject(note));
    EXPECT_TRUE(note->deletionDeferred());
    store->resume();
    // Resuming the store does not carry out the deletion. Row and cache keep the note until the
    // deferred writes are processed, so the two never disagree here.
    EXPECT_EQ(rowsWithUUID(note->uuid()), 1);
    EXPECT_EQ(uuids(file->annotations()), QStringList{note->uuid()});
    EXPECT_TRUE(annotations->processDeferredWrites());
    EXPECT_EQ(rowsWithUUID(note->uuid()), 0);
    EXPECT_TRUE(file->annotations().isEmpty());
}

TEST_F(AnnotationsControllerTest, ConcurrentCallersKeepEveryAnnotationOnceInTheCaches)
{
    // Six threads with fifteen annotations each make ninety, thirty of each kind.
    constexpr int threads = 6;
    constexpr int perThread = 15;
    std::vector<std::thread> workers;
    std::mutex madeLock;
    QStringList made;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop changes it while the workers
        // run.
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Spreads the work over pages 0 to 3 so that threads often meet on a page. Thread
                // 5 in round 14 uses page 19 % 4 = 3, for example.
                const quint64 page = quint64((t + i) % 4);
                std::shared_ptr<ZRAnnotation> annotation;
                if (i % 3 == 0)
                    annotation = annotations->newNoteForPDF(*file, page, false);
                else if (i % 3 == 1)
                    annotation = annotations->newHighlightForPDF(*file, page, false);
                else
                    annotation = annotations->newInkAnnotationForPDF(*file, page, false);
                // The answer is not used; the call is there to read the cache while other threads
                // change it.
                file->annotationsForPage(qint64(page));
                // In rounds 0, 5 and 10 the caches are rebuilt from the database. A rebuild must
                // not drop what another thread has just added.
                if (i % 5 == 0)
                    annotations->annotationsForPDF(*file);
                if (annotation) {
                    // The creation has already cached the annotation, so this addition must not
                    // enter it twice even under contention.
                    annotations->addAnnotationToPDF(annotation, *file);
                    // Guards only the test's own list, which the workers share; the controller has
                    // to look after its caches itself.
                    const std::lock_guard lock(madeLock);
                    made.append(annotation->uuid());
                }
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    // A creation that answered null is skipped by its worker and shows up here as a missing entry.
    ASSERT_EQ(made.size(), threads * perThread);
    QStringList cached = uuids(file->annotations());
    QStringList byPage;
    for (qint64 page = 0; page < 4; ++page)
        byPage += uuids(file->annotationsForPage(page).value_or(ZRPDF::AnnotationList()));
    // The order in which threads finish is arbitrary, so the lists are sorted. Equal sorted lists
    // rule out both lost and doubled entries.
    made.sort();
    cached.sort();
    byPage.sort();
    EXPECT_EQ(cached, made);
    EXPECT_EQ(byPage, made);
    // Rebuilds from the rows once the threads are done, so database and caches are shown to agree.
    QStringList reloaded = uuids(annotations->annotationsForPDF(*file));
    reloaded.sort();
    EXPECT_EQ(reloaded, made);
}

} // namespace
