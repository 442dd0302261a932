/*
 * Gives the style tests a small world of their own: CSL files written from a few fields, a
 * stand-alone style database and a built-in package, all placed in the test's home. StyleText is
 * turned into XML by styleFileContents, and writeStyle puts that on disk where the controller's
 * folders point. StyleLibraryFixture opens the database, hands its controller those folders and
 * the library for settings, and undoes this in TearDown. TestPublicationsController and
 * storedPublication serve tests that also need publications to cite.
 */
#pragma once

#include "ZRFoundation/citations/styles/ZRBuiltinStyles.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationsControllerInterface.h"
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace zr::test::styles {

// The parts of a small CSL style file.
struct StyleText {
    // Tests fill this struct by position, so the order of the fields matters: {"nobib", "No
    // Bibliography", "in-text", {}, {}, false} reaches withBibliography only by passing parent and
    // categories as empty. An empty identifier leaves the id element out of the file.
    QString identifier;
    QString title = QStringLiteral("A Style");
    // The root's class attribute; none when empty.
    QString styleClass = QStringLiteral("in-text");
    // The independent parent's identifier; an independent style when empty.
    QString parent;
    // Ready-made category elements, put into the info block as they stand.
    QString categories;
    // Citation and bibliography layouts of an independent style.
    bool withBibliography = true;
};

// Builds the file from top to bottom; the values go in without XML escaping, so they must be valid
// markup already. With a parent the file gets no citation or bibliography element at all, and
// withBibliography is then not looked at.
inline QByteArray styleFileContents(const StyleText& style)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                  "<style xmlns=\"http://purl.org/net/xbiblio/csl\" version=\"1.0\"%1>\n<info>\n")
                       .arg(style.styleClass.isEmpty() ? QString()
                                                       : QStringLiteral(" class=\"%1\"").arg(style.styleClass));
    text += QStringLiteral("<title>%1</title>\n").arg(style.title);
    if (!style.identifier.isEmpty())
        text += QStringLiteral("<id>%1</id>\n").arg(style.identifier);
    // The same documentation link goes into each file, which lets a test compare a record's url
    // with a fixed value.
    text += QStringLiteral("<link href=\"https://example.org/doc\" rel=\"documentation\"/>\n");
    if (!style.parent.isEmpty())
        text += QStringLiteral("<link href=\"%1\" rel=\"independent-parent\"/>\n").arg(style.parent);
    text += style.categories;
    text += QStringLiteral("<summary>About %1</summary>\n</info>\n").arg(style.title);
    // Only an independent style has layouts; a dependent one has to get them through its parent.
    if (style.parent.isEmpty()) {
        text += QStringLiteral("<citation><layout><text variable=\"title\"/></layout></citation>\n");
        if (style.withBibliography)
            text += QStringLiteral("<bibliography><layout><text variable=\"title\"/></layout></bibliography>\n");
    }
    text += QStringLiteral("</style>\n");
    return text.toUtf8();
}

// Replaces a file that is already there, which tests use to change a style between two readings. A
// failed open is recorded as a test failure but does not stop the test. The path comes back so
// that the call can be nested in another.
inline QString writeFile(const QString& path, const QByteArray& contents)
{
    // Opening a file for writing does not create its folders, so they are made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
    return path;
}

inline QString writeStyle(const QString& path, const StyleText& style)
{
    return writeFile(path, styleFileContents(style));
}

// The stored publications of the test library, answered to citation items.
class TestPublicationsController : public ZRManagedObjectsController, public ZRPublicationsControllerInterface {
public:
    TestPublicationsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify)
        : ZRManagedObjectsController(coordinator, ZRManagedObject::classForEntity(QStringLiteral("Publication")), notify, true)
    { }
    // Tests ask the store for its controller by this name, so the class answers to it in place of
    // its own.
    QString className() const override { return QStringLiteral("ZRPublicationsController"); }
    std::shared_ptr<ZRPublicationProtocol> publicationWithUUID(const QString& uuid) override
    {
        // Null when no object has the uuid, or when the object found is not a
        // ZRPublicationProtocol.
        return std::dynamic_pointer_cast<ZRPublicationProtocol>(objectWithUUID(uuid));
    }
    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForAuthor(const std::shared_ptr<ZRAuthor>&, qint64) override
    {
        // The calls from here on are needed to make the class concrete; they do nothing in these
        // tests.
        return {};
    }
    void resetAuthorStringsForPublicationsWithAuthor(const std::shared_ptr<ZRAuthor>&) override { }
    void removePublicationFromBundle(const std::shared_ptr<ZRPublication>&, const std::shared_ptr<ZRPublication>&) override { }
};

// A stored publication of the coordinator with that title, a journal article.
inline std::shared_ptr<ZRPublication> storedPublication(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& store, const QString& title, const QString& notes = {})
{
    const auto controller = store->controllerOfClass(QStringLiteral("ZRPublicationsController"));
    auto stored = ZRManagedObject::newObject<ZRPublication>(store, controller);
    stored->setType(400);
    stored->setSubtype(400);
    stored->setTitle(title);
    if (!notes.isEmpty())
        stored->setValue(notes, QStringLiteral("notes"));
    // Saved before it is registered, so that the controller takes in a publication that already
    // has its row.
    EXPECT_TRUE(stored->save());
    controller->registerNewObjectWithContext(stored);
    return stored;
}

// A style database in the test's home with its controller, the library open
// for the settings, the style folders in the home and a built-in package of
// the test's own.
class StyleLibraryFixture : public zr::test::plugins::LibraryFixture {
protected:
    // The order matters: the base class comes first, the folders are built from home, and the
    // built-in manifest is in place before the coordinator is created. The controller gets its
    // locations and metadata store last, once it is known to exist. A failed ASSERT leaves the
    // function early, with the later members still unset.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        home = QDir(testHomePath());
        folders = {
            .libraryStyles = home.filePath(QStringLiteral("local/Styles")),
            .libraryDefault = home.filePath(QStringLiteral("local/Styles/Default")),
            .libraryAdditional = home.filePath(QStringLiteral("local/Styles/Additional")),
            .libraryLocales = home.filePath(QStringLiteral("local/Styles/Locales")),
            .custom = home.filePath(QStringLiteral("shared/Styles")),
            .localRoot = home.filePath(QStringLiteral("local")),
            .sharedFolder = home.filePath(QStringLiteral("shared")),
        };
        QDir().mkpath(folders.localRoot);
        // Starts with version 7, an empty short list and a package folder without styles; tests
        // that need more call this again.
        setBuiltinManifest(7, {});
        coordinator = ZRPersistentPublicationStyleStoreCoordinator::create();
        ASSERT_TRUE(coordinator->openDatabase());
        controller = std::dynamic_pointer_cast<ZRPublicationStylesController>(
            coordinator->controllerOfClass(ZRPublicationStylesController::controllerClassName));
        ASSERT_TRUE(controller);
        controller->setLocations(folders);
        controller->setMetadataStore(library());
    }

    void TearDown() override
    {
        // SetUp may have stopped before the coordinator was made or opened, hence both checks. The
        // database is closed before the base class takes its own parts down.
        if (coordinator && coordinator->isDatabaseOpen())
            coordinator->closeDatabase();
        // The manifest path is set on the class and not on an object, so it would outlast this
        // test and point the next one into this home.
        ZRBuiltinStyles::setManifestPath({});
        LibraryFixture::TearDown();
    }

    QString builtinFolder() const { return home.filePath(QStringLiteral("builtin/package")); }

    // The test's built-in manifest: the package folder in the home, its
    // version and the names on the short list.
    void setBuiltinManifest(qint64 version, const QStringList& defaults)
    {
        QDir().mkpath(builtinFolder());
        // Each call writes a new file: SetUp makes Manifest-1.json, and the first call in a test
        // makes Manifest-2.json. The package entry is the bare folder name, which lies next to the
        // manifest in "builtin".
        const QString path = home.filePath(QStringLiteral("builtin/Manifest-%1.json").arg(++manifests));
        const QJsonObject manifest{{QStringLiteral("version"), version},
            {QStringLiteral("package"), QStringLiteral("package")},
            {QStringLiteral("default"), QJsonArray::fromStringList(defaults)}};
        writeFile(path, QJsonDocument(manifest).toJson());
        ZRBuiltinStyles::setManifestPath(path);
    }

    // Holds a version only, with no package or short list, and goes into the library's style
    // folder, which is created if need be.
    void setLibraryManifest(qint64 version)
    {
        writeFile(folders.libraryStyles + QStringLiteral("/Manifest.json"),
            QJsonDocument(QJsonObject{{QStringLiteral("version"), version}}).toJson());
    }

    std::shared_ptr<ZRPublicationStyle> style(const QString& identifier)
    {
        return controller->publicationStyleForIdentifier(identifier);
    }

    // Sorted for comparison but not made unique, so two records with one identifier show up as two
    // entries.
    QStringList storedIdentifiers()
    {
        QStringList identifiers;
        for (const auto& stored : controller->allStyles())
            identifiers.append(stored->stylesheet_id());
        identifiers.sort();
        return identifiers;
    }

    QDir home;
    ZRPublicationStylesController::Locations folders;
    std::shared_ptr<ZRPersistentPublicationStyleStoreCoordinator> coordinator;
    std::shared_ptr<ZRPublicationStylesController> controller;
    // Counts the built-in manifests written so far, to number their files.
    int manifests = 0;
};

} // namespace zr::test::styles
