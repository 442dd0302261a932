/*
 * Gives the pasteboard tests an open library, a style of their own made the default, and the
 * library's publications controller. SetUp writes the style file, opens the style database, points
 * the styles controller at the folders and the library, loads, and only then looks the style up by
 * its identifier. TearDown closes the style database before the base fixture takes down the rest.
 */
#pragma once

#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"
#include "tests/citations/styles/StyleTestSupport.h"

#include <gtest/gtest.h>

namespace zr::test::pasteboard {

// A library open as the default one, a style library whose default style
// lists each title in italics, and the real publications controller.
class ItalicStyleLibrary : public zr::test::styles::StyleLibraryFixture {
protected:
    void SetUp() override
    {
        StyleLibraryFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so the rest has to be
        // stopped here.
        if (HasFatalFailure())
            return;
        // The file has to be there before loadUserStyles runs; its id, italic, is what the lookup
        // below asks for.
        zr::test::styles::writeFile(folders.custom + QStringLiteral("/italic.csl"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<style xmlns=\"http://purl.org/net/xbiblio/csl\" version=\"1.0\" class=\"in-text\">\n"
            "<info><title>Italic Titles</title><id>italic</id></info>\n"
            "<citation><layout><text variable=\"title\"/></layout></citation>\n"
            "<bibliography><layout><text variable=\"title\" font-style=\"italic\"/></layout></bibliography>\n"
            "</style>\n");
        sharedStyles = ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator();
        ASSERT_TRUE(sharedStyles && sharedStyles->openDatabase());
        styles = ZRPublicationStylesController::sharedPublicationStylesController();
        ASSERT_TRUE(styles);
        styles->setLocations(folders);
        styles->setMetadataStore(library());
        styles->loadUserStyles();
        ASSERT_TRUE(styles->publicationStyleForIdentifier(QStringLiteral("italic")));
        styles->setDefaultPublicationStyle(styles->publicationStyleForIdentifier(QStringLiteral("italic")));
        publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            library()->controllerOfClass(ZRPublicationsController::controllerClassName));
        ASSERT_TRUE(publications);
    }

    void TearDown() override
    {
        // SetUp may have stopped early, leaving the pointer null or the database closed.
        if (sharedStyles && sharedStyles->isDatabaseOpen())
            sharedStyles->closeDatabase();
        StyleLibraryFixture::TearDown();
    }

    std::shared_ptr<ZRPersistentPublicationStyleStoreCoordinator> sharedStyles;
    std::shared_ptr<ZRPublicationStylesController> styles;
    std::shared_ptr<ZRPublicationsController> publications;
};

} // namespace zr::test::pasteboard
