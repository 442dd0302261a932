/*
 * Gives tests a library on disk whose files can be read back through the volume's tree. SetUp
 * fetches the shared controllers, writes the naming settings into the library and builds the tree;
 * a test then creates works, whose authors and PDFs go through the same controllers, and looks
 * nodes up by path. The tree gets its configuration at the first lookup, not during set-up. The
 * listing helpers return sorted names, so that expectations don't depend on the order in which
 * nodes list their children.
 */
#pragma once

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNodes.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemTree.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

namespace zr::test::volume {

// Sets what a collection found, as its reload does, without a reload.
struct FoundMembers : ZRCollection {
    // A protected member may be named through the derived struct, and the pointer obtained has the
    // base's type, so it can be applied to any collection; no FoundMembers object is ever made.
    static void set(ZRCollection& collection, const ZRPublicationSet& members)
    {
        (collection.*(&FoundMembers::setCachedPublications))(members);
    }
};

// The default library, opened in the test's home, filled through the
// publications, authors and keywords controllers, with the volume's tree
// over it (its exports in the test's home).
class VolumeLibrary : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // A fatal assertion in the base's SetUp only leaves that function, so without this test
        // the lines below would run on a library that never opened.
        if (HasFatalFailure())
            return;
        publications = ZRPublicationsController::sharedPublicationsController();
        authors = ZRAuthorsController::sharedAuthorsController();
        keywords = ZRKeywordsController::sharedKeywordsController();
        records = ZRPDFsController::sharedPDFsController();
        files = ZRFileController::sharedInstance();
        ASSERT_TRUE(publications && authors && keywords && records && files);
        library()->setMetadataBoolValue(true, ZRRenameFilesKey);
        // Needs `files` to be set already, because organise ends by calling the file controller.
        organise({QStringLiteral("ZR_YEAR"), QStringLiteral("ZR_FIRST_AUTHOR")});
        exports = zr::test::homePath(QStringLiteral("volume-exports"));
        tree = std::make_shared<ZRLibraryFileSystemTree>(exports);
    }

    // The organised folder levels (file controller tokens); with a level,
    // files are named "<first author> <year> - <title>" (without one the file
    // controller keeps their original names).
    void organise(const QStringList& levels, bool subdirectories = true)
    {
        library()->setMetadataBoolValue(subdirectories, ZROrganizeBySubdirectoriesKey);
        library()->setMetadataArrayValue(QVariantList(levels.cbegin(), levels.cend()), ZRLibrarySubdirectorySyntaxKey);
        const QStringList name {QStringLiteral("ZR_FIRST_AUTHOR"), QStringLiteral("ZR_SEPARATOR_SPACE"),
            QStringLiteral("ZR_YEAR"), QStringLiteral("ZR_SEPARATOR_DASH"), QStringLiteral("ZR_TITLE")};
        library()->setMetadataArrayValue(QVariantList(name.cbegin(), name.cend()), ZRLibraryFilenameSyntaxKey);
        // Comes after the writes above, so that the file controller loads the new levels and name
        // pattern; a test that changes these keys by itself has to call it too.
        files->loadNamingSyntax();
    }

    // A stored publication with its authors ("Surname, Given" each) and,
    // unless told otherwise, a primary file.
    std::shared_ptr<ZRPublication> work(const QString& title, const QString& year, const QStringList& people = {},
        bool withFile = true, qint64 type = 400)
    {
        auto made = publications->newPublicationOfType(type, type, false);
        // The title is parsed as HTML, so it is escaped first: "A < B" goes in as "A &lt; B" and
        // comes out as plain text, not as the start of a tag.
        made->setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(title.toHtmlEscaped()));
        made->setYear(year);
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value; a failed save is reported and the work is still returned.
        EXPECT_TRUE(made->save());
        for (const QString& name : people)
            publications->addAuthor(person(name), 0, made);
        if (withFile)
            attach(made);
        return made;
    }

    std::shared_ptr<ZRAuthor> person(const QString& name)
    {
        return authors->newAuthorWithNameComponents(zr::parsedName(name), 0, false);
    }

    std::shared_ptr<ZRPDF> attach(const std::shared_ptr<ZRPublication>& owner)
    {
        // The counter gives each file a path of its own: the first is papers/1.pdf, the second
        // papers/2.pdf.
        const QString path = zr::test::homePath(QStringLiteral("papers/%1.pdf").arg(++m_files));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The number ends the content as well, so no two files of a test have the same bytes.
        file.write(QByteArrayLiteral("%PDF-1.4\n") + QByteArray::number(m_files));
        // Closed before the record is made from the path, so that the buffered bytes are on disk
        // by then.
        file.close();
        auto record = records->newPDFWithOriginalPath(path, true);
        record->setIs_primary(true);
        record->setMime_type(QStringLiteral("application/pdf"));
        auto added = publications->addPDF(record, owner);
        EXPECT_TRUE(added);
        // Goes on with the record addPDF returned, not the one passed in; when it is null, the
        // test has failed above and the caller gets null.
        if (added)
            files->updatePDF(*added, path);
        owner->clearCaches();
        return added;
    }

    // The tree of the configuration resource; the node at a path below it.
    ZRLibraryFileSystemNode::NodePointer at(const QString& path)
    {
        // Loaded once, at the first lookup; a test that has loaded the tree itself keeps what it
        // loaded.
        if (tree->topLevelNodes().isEmpty()) {
            QString error;
            EXPECT_TRUE(tree->loadDefaultConfiguration(&error)) << error.toStdString();
        }
        return tree->nodeAtPath(path);
    }

    // The names the node lists, sorted.
    static QStringList listing(const ZRLibraryFileSystemNode::NodePointer& node)
    {
        QStringList names;
        // A missing node gives a marker of its own, so that a failed comparison tells it from an
        // empty folder.
        if (!node)
            return {QStringLiteral("<no node>")};
        for (const auto& child : node->childNodes())
            names.append(child->name());
        names.sort();
        return names;
    }

    // Every file path below the node, export folders left out, sorted.
    static QStringList filePaths(const ZRLibraryFileSystemNode::NodePointer& node, const QString& prefix = {})
    {
        // Calls itself for each folder with the path so far as prefix, so results are relative to
        // the starting node: "a.pdf" in folder "2013" gives "2013/a.pdf". The node must not be
        // null.
        QStringList paths;
        for (const auto& child : node->childNodes()) {
            if (child->name() == ZRLibraryFileSystemDirectoryNameExport)
                continue;
            const QString path = prefix.isEmpty() ? child->name() : prefix + QLatin1Char('/') + child->name();
            if (child->isDirectory())
                paths.append(filePaths(child, path));
            else
                paths.append(path);
        }
        // Orders whole paths, not level by level: "A.pdf" comes before "A/x.pdf", since '.' sorts
        // before '/'.
        paths.sort();
        return paths;
    }

    std::shared_ptr<ZRPublicationsController> publications;
    std::shared_ptr<ZRAuthorsController> authors;
    std::shared_ptr<ZRKeywordsController> keywords;
    std::shared_ptr<ZRPDFsController> records;
    std::shared_ptr<ZRFileController> files;
    QString exports;
    std::shared_ptr<ZRLibraryFileSystemTree> tree;

private:
    int m_files = 0;
};

} // namespace zr::test::volume
