/*
 * Places a page view above a bar with two arrows and a page label, and turns the pages of one
 * file. Page turns go through showPage, which loads the page, then its annotations, then refreshes
 * the bar. The current index and count are read from the view instead of being kept here, so the
 * bar follows what is really shown.
 */
#include "ZRFoundation/views/pdf/ZRPDFReaderPane.h"

#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/views/pdf/ZRPDFPageView.h"
#include "platform/ui/ZRTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

ZRPDFReaderPane::ZRPDFReaderPane(QWidget* parent)
    : QWidget(parent)
    , m_view(new ZRPDFPageView(this))
    , m_previous(new QToolButton(this))
    , m_next(new QToolButton(this))
    , m_pageLabel(new QLabel(this))
{
    setAccessibleName(zr::ui::localized("Reader"));
    m_previous->setArrowType(Qt::LeftArrow);
    m_previous->setAccessibleName(zr::ui::localized("Previous Page"));
    m_next->setArrowType(Qt::RightArrow);
    m_next->setAccessibleName(zr::ui::localized("Next Page"));
    m_pageLabel->setAlignment(Qt::AlignCenter);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(m_previous);
    bar->addWidget(m_pageLabel, 1);
    bar->addWidget(m_next);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addLayout(bar);
    connect(m_previous, &QToolButton::clicked, this, [this] { showPage(m_view->page().index - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { showPage(m_view->page().index + 1); });
    // No page is loaded yet, so this turns both arrows off and empties the label.
    refreshControls();
}

ZRPDFReaderPane::~ZRPDFReaderPane() = default;

bool ZRPDFReaderPane::openFile(const std::shared_ptr<ZRPDF>& file)
{
    m_file = file;
    if (!file) {
        m_view->setPage(QString(), 0);
        refreshControls();
        return false;
    }
    // The view may still hold the previous file's page count; index 0 passes the range check in
    // showPage whatever that count is.
    return showPage(0);
}

bool ZRPDFReaderPane::showPage(int index)
{
    if (!m_file)
        return false;
    // Turning past either end keeps the page that is shown.
    if (m_view->pageCount() > 0 && (index < 0 || index >= m_view->pageCount()))
        return false;
    // While no page is shown the count is 0 and the check above is passed over, so setPage judges
    // the index.
    const bool shown = m_view->setPage(m_file->full_path(), index);
    if (shown) {
        QList<std::shared_ptr<ZRAnnotation>> annotations;
        // A missing list counts as an empty one, and entries that are not ZRAnnotation records are
        // left out.
        for (const auto& annotation : m_file->annotationsForPage(index).value_or(ZRPDF::AnnotationList()))
            if (auto record = std::dynamic_pointer_cast<ZRAnnotation>(annotation))
                annotations.append(record);
        m_view->setAnnotations(annotations);
    }
    refreshControls();
    return shown;
}

void ZRPDFReaderPane::refreshControls()
{
    // Also run after a failed load, when the count is 0. With three pages, index 2 turns Next off
    // because 2 + 1 < 3 is false, and the label reads page 3 of 3.
    const int count = m_view->pageCount();
    const int index = m_view->page().index;
    m_previous->setEnabled(count > 0 && index > 0);
    m_next->setEnabled(count > 0 && index + 1 < count);
    m_pageLabel->setText(count > 0 ? zr::ui::localized("Page %1 of %2").arg(index + 1).arg(count) : QString());
}
