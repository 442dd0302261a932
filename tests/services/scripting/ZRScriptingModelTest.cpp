/*
 * Calls the scripting model's functions directly, without a bus, and compares their answers with
 * the objects they were given. Most tests use a library with authors and collections, and cover
 * element keys, annotation colours, publication texts, collection membership and the JSON form.
 * The last test has a fixture of its own, because file names come from a file controller that the
 * whole process shares. That fixture holds the controller's queue still during the test and sets
 * it going again afterwards.
 */
#include "ZRFoundation/services/scripting/ZRScriptingBus.h"
#include "ZRFoundation/services/scripting/ZRScriptingModel.h"

#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "tests/files/library/LibraryFilesTestSupport.h"
#include "tests/publications/CollectionMembershipSupport.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ScriptingModelTest : public zr::test::publications::MembershipLibrary {
protected:
    // Makes and saves an annotation of class T, with its other values left as they are created. A
    // failed save is reported with EXPECT, because ASSERT returns without a value and cannot be
    // used in a function that has a result.
    template <class T> std::shared_ptr<T> annotation()
    {
        auto made = ZRManagedObject::newObject<T>(store);
        EXPECT_TRUE(made->save());
        return made;
    }
};

} // namespace

TEST_F(ScriptingModelTest, EachObjectNamesItsElementKey)
{
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("Tides")}});
    const auto person = author(QStringLiteral("Lee, Ann"));
    const auto keywords = zr::test::controllers::controllerOf<ZRKeywordsController>(
        store, ZRKeywordsController::controllerClassName);
    const auto word = keywords->newKeywordWithName(QStringLiteral("tides"), 0, false);
    const auto manual = collections->newCollectionWithName(QStringLiteral("Reading"), ZRCollectionTypeManual, nullptr);
    const auto smart = collections->newCollectionWithName(QStringLiteral("Recent"), ZRCollectionTypeSmart, nullptr);
    const auto search = collections->newCollectionWithName(QStringLiteral("Found"), ZRCollectionTypeSearchCollection, nullptr);
    // The two files differ only in their primary flag and are not saved here, so their key has to
    // follow from the object in memory.
    const auto primary = ZRManagedObject::newObject<ZRPDF>(store);
    primary->setIs_primary(true);
    const auto supplement = ZRManagedObject::newObject<ZRPDF>(store);
    supplement->setIs_primary(false);

    // Pairs each object with the key it should have. An empty key stands for an object that
    // belongs to no element list, which here is the search collection.
    const std::pair<std::shared_ptr<ZRManagedObject>, const char*> cases[] = {
        {work, "allPublications"},
        {person, "allAuthors"},
        {word, "allKeywords"},
        {manual, "allManualCollections"},
        {smart, "allSmartCollections"},
        {search, ""},
        {annotation<ZRHighlight>(), "allHighlightAnnotations"},
        {annotation<ZRNote>(), "allNoteAnnotations"},
        {annotation<ZRInkAnnotation>(), "allInkAnnotations"},
        {primary, "allPrimaryFiles"},
        {supplement, "allSupplementalFiles"},
    };
    for (const auto& [object, key] : cases) {
        // Stops at an object that could not be made, before it is dereferenced below.
        ASSERT_TRUE(object);
        EXPECT_EQ(zr::scripting::elementKeyForObject(*object), QString::fromLatin1(key)) << key;
        const QString path = ZRScriptingBus::objectPathForObject(*object);
        // Looks at the first character, which is the terminating zero when the key is empty.
        if (*key) {
            // The path is the fixed root, the key and the UUID, whose hyphens become underscores
            // because D-Bus paths do not allow hyphens.
            EXPECT_EQ(path, QStringLiteral("/com/halvorsek/tomely3/%1/%2")
                                .arg(QString::fromLatin1(key), QString(object->uuid()).replace(QLatin1Char('-'), QLatin1Char('_'))));
        } else {
            EXPECT_TRUE(path.isEmpty()) << "a collection that is neither manual nor smart has no specifier";
        }
    }
}

TEST_F(ScriptingModelTest, AnnotationColoursFollowTheColoursOfTheirClass)
{
    // A colour that the class does not offer is stored as 1, and the classes offer different ones.
    // For example, 4 is kept by a highlight but becomes 1 on an ink annotation, which in turn
    // keeps 9.
    struct Case {
        std::shared_ptr<ZRAnnotation> annotation;
        qint32 asked;
        qint32 stored;
    } cases[] = {
        {annotation<ZRHighlight>(), 4, 4},
        {annotation<ZRHighlight>(), 7, 1},
        {annotation<ZRInkAnnotation>(), 9, 9},
        {annotation<ZRInkAnnotation>(), 4, 1},
        // Notes offer no colours: 0 is asked of them, which a note keeps as
        // its one colour, 1.
        {annotation<ZRNote>(), 3, 1},
        {annotation<ZRNote>(), 6, 1},
    };
    for (const Case& c : cases) {
        zr::scripting::setAnnotationColor(*c.annotation, c.asked);
        EXPECT_EQ(zr::scripting::annotationColor(*c.annotation), c.stored) << c.annotation->entityName().toStdString()
                                                                         << " " << c.asked;
    }
    const auto highlight = annotation<ZRHighlight>();
    highlight->setPage_nr(4);
    // Stored pages count from 0, so page 4 is the fifth and is reported as 5.
    EXPECT_EQ(zr::scripting::relativePageNumber(*highlight), 5);
}

TEST_F(ScriptingModelTest, PublicationTextsReadAndSetTheRecord)
{
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("Old")}});
    zr::scripting::setPlainTitle(*work, QStringLiteral("Tides <i>of</i> the North Sea"));
    EXPECT_EQ(zr::scripting::plainTitle(*work), QStringLiteral("Tides <i>of</i> the North Sea"))
        << "set as plain text, never read as markup";
    // The ampersand has to come back as typed, and not as a markup entity.
    zr::scripting::setPlainSubtitle(*work, QStringLiteral("A & B"));
    EXPECT_EQ(zr::scripting::plainSubtitle(*work), QStringLiteral("A & B"));

    zr::scripting::setAuthorNames(work, QStringLiteral("Lee, Ann and Berg, Tom"));
    EXPECT_EQ(people(work, 0), (QStringList{QStringLiteral("Lee@0"), QStringLiteral("Berg@1")}));
    EXPECT_TRUE(zr::scripting::authorNames(*work).contains(QStringLiteral("Lee")));
    zr::scripting::setEditorNames(work, QStringLiteral("Moss, Kim"));
    // The second argument picks the role, 0 for authors and 1 for editors. Positions start again
    // in each role, so Moss is at 0 although the publication already has two authors.
    EXPECT_EQ(people(work, 1), QStringList{QStringLiteral("Moss@0")});
    EXPECT_TRUE(zr::scripting::editorNames(*work).contains(QStringLiteral("Moss")));

    // Two checks are needed, because QString treats a null and an empty text as equal. Only
    // isNull() tells them apart.
    EXPECT_EQ(zr::scripting::defaultURLString(*work), QString());
    EXPECT_FALSE(zr::scripting::defaultURLString(*work).isNull()) << "the empty text, not nothing";
    zr::scripting::setDefaultURLString(*work, QStringLiteral("https://example.org/tides"));
    EXPECT_EQ(zr::scripting::defaultURLString(*work), QStringLiteral("https://example.org/tides"));

    // Until a key is set, the effective one is made automatically and does not count as custom.
    // The test asks only that it is not empty, and so leaves its form open.
    EXPECT_FALSE(zr::scripting::hasCustomCitekey(*work));
    const QString automatic = zr::scripting::effectiveCitekey(*work);
    EXPECT_FALSE(automatic.isEmpty());
    zr::scripting::setEffectiveCitekey(*work, QStringLiteral("Lee:2001tides"));
    EXPECT_TRUE(zr::scripting::hasCustomCitekey(*work));
    EXPECT_EQ(zr::scripting::effectiveCitekey(*work), QStringLiteral("Lee:2001tides"));

    // The links come in the order of their positions, so the first one leads to Lee.
    const auto links = authors->orderedAuthorsOfType(0, work);
    ASSERT_FALSE(links.isEmpty());
    const std::shared_ptr<ZRAuthor> lee = links.first()->author();
    ASSERT_TRUE(lee);
    EXPECT_EQ(uuidsOf(zr::scripting::authoredPublications(lee)), QStringList{work->uuid()});
    // The same publication has an editor, but that is Moss. The role belongs to the link between
    // person and publication, so Lee has edited nothing.
    EXPECT_TRUE(zr::scripting::editedPublications(lee).isEmpty());
}

TEST_F(ScriptingModelTest, CollectionsNameTheirParentsAndMembers)
{
    const auto top = collections->newCollectionWithName(QStringLiteral("Top"), ZRCollectionTypeManual, nullptr);
    const auto nested = collections->newCollectionWithName(QStringLiteral("Nested"), ZRCollectionTypeManual, top);
    // A collection at the top level has no parent, and null is the answer for that.
    EXPECT_EQ(zr::scripting::parentNonDividerCollection(top), nullptr);
    EXPECT_EQ(zr::scripting::parentNonDividerCollection(nested), top);

    const auto work = publication({{QStringLiteral("title"), QStringLiteral("Filed")}});
    // The publication is filed in the nested collection, and is then looked up from both ends:
    // from the collection to its members, and from the publication to its collections.
    ASSERT_TRUE(controller->addPublication(work, nested));
    EXPECT_EQ(uuidsOf(zr::scripting::allPublications(nested)), QStringList{work->uuid()});
    EXPECT_TRUE(uuidsOf(zr::scripting::manualCollections(work)).contains(nested->uuid()));

    zr::scripting::setCollectionName(nested, QStringLiteral("Renamed"));
    EXPECT_EQ(zr::scripting::collectionName(*nested), QStringLiteral("Renamed"));
    QStringList children;
    // The names are read through the parent and not from the renamed object itself, which would
    // show the new name in any case.
    for (const auto& child : collections->childrenForCollection(top))
        children << child->name();
    EXPECT_EQ(children, QStringList{QStringLiteral("Renamed")}) << "the parent's children are read again";
}

TEST_F(ScriptingModelTest, AProcessingSmartCollectionIsWaitedForWithinTheLimit)
{
    const auto smart = collections->newCollectionWithName(QStringLiteral("Never done"), ZRCollectionTypeSmart, nullptr);
    // The flag is raised by hand and no reload stands behind it. Nothing will clear it, so the
    // limit of 50 milliseconds has to end the wait.
    smart->setProcessing(true);
    // A reload that never ends: the answer comes anyway, with what there is.
    EXPECT_TRUE(zr::scripting::allPublications(smart, std::chrono::milliseconds(50)).isEmpty());
    // Giving up on the wait must leave the flag alone, since the reload still counts as running.
    EXPECT_TRUE(smart->processing());

    // A reload that ends through the main loop is waited for.
    bool ended = false;
    // A timer of 0 fires only once the event loop runs. The flag can therefore drop only if the
    // call below keeps the loop going while it waits; a plain sleep would last until the limit.
    QTimer::singleShot(0, [&] {
        smart->setProcessing(false);
        ended = true;
    });
    // Five minutes is an upper bound and not the expected time, as the wait ends soon after the
    // flag drops.
    zr::scripting::allPublications(smart, std::chrono::minutes(5));
    EXPECT_TRUE(ended);
}

TEST_F(ScriptingModelTest, TheInkwrightJSONHasSortedKeysAndNoExtensibleProperties)
{
    const auto work = publication({{QStringLiteral("title"), QStringLiteral("Tides")}});
    zr::scripting::setAuthorNames(work, QStringLiteral("Lee, Ann"));
    const std::optional<QString> json = zr::scripting::scriptingInkwrightJSONRepresentation(*work);
    ASSERT_TRUE(json);
    const QJsonObject record = QJsonDocument::fromJson(json->toUtf8()).object();
    EXPECT_EQ(record.value(QStringLiteral("title")).toString(), QStringLiteral("Tides"));
    EXPECT_FALSE(record.contains(QStringLiteral("extensible_properties")));
    EXPECT_TRUE(json->contains(QLatin1Char('\n'))) << "human-readable";
    // Sorted keys: each top-level key appears after the one before it.
    QStringList order;
    // In the indented form, keys of the outermost object stand behind exactly four spaces and
    // deeper ones behind more, so this test picks the outer keys. The text between the first and
    // second quotation mark is the key: a line that starts with "title": gives title.
    for (const QString& line : json->split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("    \"")))
            order << line.section(QLatin1Char('"'), 1, 1);
    QStringList sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(order, sorted);
    ASSERT_TRUE(record.contains(QStringLiteral("created_at")));
    // The time needs three digits of milliseconds and an offset without a colon, as in
    // 2001-02-03T04:05:06.789+0100. A closing Z would not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d{4}$"))
                    .match(record.value(QStringLiteral("created_at")).toString())
                    .hasMatch())
        << record.value(QStringLiteral("created_at")).toString().toStdString();
}

namespace {

// Files in a library whose organised tree the file controller names.
class ScriptingFilesTest : public zr::test::files::LibraryFilesTest {
protected:
    void SetUp() override
    {
        LibraryFilesTest::SetUp();
        // The shared controller names the files; it moves none of them while
        // the test reads their names.
        shared = ZRFileController::sharedInstance();
        // Suspended before the store is set, so that any work this may queue is held back too.
        shared->suspendAllOperations();
        shared->setLibraryStore(store);
    }
    void TearDown() override
    {
        if (shared) {
            // The controller outlives this test, so its queue is emptied and left running for
            // whoever uses it next. Cancelling first keeps held-back work from starting on resume.
            shared->cancelAllOperations();
            shared->resumeAllOperations();
            shared->waitUntilAllOperationsAreFinished();
        }
        LibraryFilesTest::TearDown();
    }
    std::shared_ptr<ZRFileController> shared;
};

} // namespace

TEST_F(ScriptingFilesTest, AFileNamesItsPlaceOnTheVolume)
{
    // The accented letters give the ASCII file name something to convert, and the year supplies
    // the name of the subfolder.
    const auto owner = publication(zr::test::u("Étude des marées"), QStringLiteral("1999"));
    const QString original = zr::test::files::writeFile(outside(QStringLiteral("tides.pdf")));
    const auto file = attach(owner, original);
    file->setPath(original);
    ASSERT_TRUE(file->save());
    EXPECT_EQ(zr::scripting::fileNameOnDisk(*file), QStringLiteral("tides.pdf"));

    // The first list names the folders and the second the parts of the file name, so this syntax
    // has no subfolder. The controller has to load the naming syntax again after each change.
    useSyntax({}, {QStringLiteral("ZR_YEAR")});
    ZRFileController::sharedInstance()->loadNamingSyntax();
    EXPECT_TRUE(zr::scripting::virtualASCIISubdirectoryPath(*file).isNull());
    EXPECT_EQ(zr::scripting::absolutePathOnVirtualDisk(*file, QStringLiteral("/mnt/v")), QString())
        << "no sub-path, no place";

    useSyntax({QStringLiteral("ZR_YEAR")}, {QStringLiteral("ZR_YEAR")});
    ZRFileController::sharedInstance()->loadNamingSyntax();
    const QString name = zr::scripting::virtualASCIIFileName(*file);
    EXPECT_EQ(zr::scripting::formattedFileName(*file),
        ZRFileController::sharedInstance()->virtualFilenameForPDF(file.get(), QString(), false));
    // The loop below would pass on an empty name without checking a single character.
    ASSERT_FALSE(name.isEmpty());
    for (const QChar c : name)
        EXPECT_LT(c.unicode(), 128) << name.toStdString();
    EXPECT_EQ(zr::scripting::virtualASCIISubdirectoryPath(*file), QStringLiteral("1999"));
    // The place is put together from the mount point, the fixed library folders, the subfolder
    // 1999 and the ASCII name.
    EXPECT_EQ(zr::scripting::absolutePathOnVirtualDisk(*file, QStringLiteral("/mnt/v")),
        QStringLiteral("/mnt/v/Library/All Publications/1999/") + name);
}
