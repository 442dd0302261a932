/*
 * Opens a three-page PDF with stored annotations in the reader pane and turns its pages with the
 * arrow buttons. The file and its annotations are saved to a fresh library first, and the pane
 * finds them from the file object alone. One page view serves all pages, so its overlays are
 * replaced at each turn and emptied when the file is closed.
 */
#include "ZRFoundation/views/pdf/ZRPDFReaderPane.h"

#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/views/pdf/ZRPDFPageView.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextPDF.h"
#include "tests/views/DefaultLibraryTestSupport.h"

#include <QDir>
#include <QToolButton>

#include <gtest/gtest.h>

TEST(PDFReaderPane, EachPageShowsItsOwnAnnotationsAndTheButtonsTurnPages)
{
    const auto library = zr::test::openFreshDefaultLibrary();
    ASSERT_NE(library, nullptr);
    const QString path = QDir(zr::test::testHomePath()).filePath(QStringLiteral("three-pages.pdf"));
    ASSERT_TRUE(zr::test::writeTextPDF(path, {{zr::test::TextLine{QStringLiteral("one")}},
                                                 {zr::test::TextLine{QStringLiteral("two")}},
                                                 {zr::test::TextLine{QStringLiteral("three")}}}));
    const auto file = ZRManagedObject::newObject<ZRPDF>(library);
    file->setPath(path);
    file->setMime_type(QStringLiteral("application/pdf"));
    ASSERT_TRUE(file->save());
    // An annotation belongs to the file through the file's uuid and to a page through a number
    // counted from 0. Both must be set before the save. The lambda is generic so that it takes all
    // three annotation types.
    const auto addOn = [&](auto annotation, qint64 page) {
        annotation->setObject_id(file->uuid());
        annotation->setPage_nr(page);
        EXPECT_TRUE(annotation->save());
    };
    auto note = ZRManagedObject::newObject<ZRNote>(library);
    note->setRect(QRectF(100, 100, 20, 20));
    addOn(note, 0);
    auto highlight = ZRManagedObject::newObject<ZRHighlight>(library);
    highlight->setRectValues(QList<QRectF>{QRectF(72, 695, 40, 14)});
    addOn(highlight, 0);
    auto ink = ZRManagedObject::newObject<ZRInkAnnotation>(library);
    ink->setLines(QList<ZRInkAnnotation::Line>{{QPointF(10, 10), QPointF(20, 20)}});
    addOn(ink, 2);

    ZRPDFReaderPane pane;
    pane.resize(400, 600);
    ASSERT_TRUE(pane.openFile(file));
    ZRPDFPageView* view = pane.pageView();
    EXPECT_EQ(view->pageCount(), 3);
    EXPECT_EQ(view->overlays().size(), 2u);
    // The search goes through all descendants, so another tool button anywhere in the pane would
    // break the count of 2. The arrow type tells the two apart, which keeps the test independent
    // of the order they were created in.
    const auto buttons = pane.findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    QToolButton* previous = buttons[0]->arrowType() == Qt::LeftArrow ? buttons[0] : buttons[1];
    QToolButton* next = previous == buttons[0] ? buttons[1] : buttons[0];
    // On the first page there is nothing to go back to.
    EXPECT_FALSE(previous->isEnabled());
    next->click();
    EXPECT_EQ(view->page().index, 1);
    // The middle page has no annotations, so the two overlays of the first page must be gone and
    // not merely hidden.
    EXPECT_TRUE(view->overlays().empty());
    next->click();
    EXPECT_EQ(view->page().index, 2);
    ASSERT_EQ(view->overlays().size(), 1u);
    EXPECT_EQ(view->overlays().front()->representedAnnotation()->uuid(), ink->uuid());
    EXPECT_FALSE(next->isEnabled());
    // A refused page number has to leave the pane as it was, with both the page and its overlay in
    // place.
    EXPECT_FALSE(pane.showPage(3)) << "past the last page";
    EXPECT_EQ(view->page().index, 2);
    EXPECT_EQ(view->overlays().size(), 1u);

    // Opening null returns false and also closes the current file. The page view remains the same
    // object, so the pointer taken earlier can still be asked.
    EXPECT_FALSE(pane.openFile(nullptr));
    EXPECT_EQ(view->pageCount(), 0);
    EXPECT_TRUE(view->overlays().empty());
}
