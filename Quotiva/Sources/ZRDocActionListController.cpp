/*
 * Builds the rows and the status line for the document of the current application handler.
 * setAppHandler() stores the handler and calls reloadData(), which chooses between a progress row,
 * a lone search row and the full set of actions. While the manuscript is being modified, a
 * ZRStatusStringObserver brings text changes from the handler to the main thread and into the
 * progress row. Row objects are created on first use and reused, so reloadData() rewrites the
 * parts that depend on the document.
 */
#include "Quotiva/Sources/ZRDocActionListController.h"

#include "Quotiva/Sources/ZRListEnvironment.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QCoreApplication>
#include <QPointer>

// --- ZRStatusStringObserver

ZRStatusStringObserver::ZRStatusStringObserver(std::shared_ptr<ZRAppHandler> handler, std::function<void()> changed)
    : m_handler(std::move(handler))
    , m_changed(std::move(changed))
{
    // Without a handler there is nothing to register with, and invalidate() then has nothing to
    // remove.
    if (!m_handler)
        return;
    // The handler may still call while this observer is going away, and the queued call runs later
    // still, so both hold a guarded pointer instead of `this`.
    QPointer<ZRStatusStringObserver> self(this);
    m_identifier = m_handler->addActivityObserver([self](const QString& keyPath) {
        if (keyPath != QLatin1String("modificationStatusString"))
            return;
        // The handler sets its text on its worker; the list lives on the
        // main thread.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                // Tested on the main thread when the call runs, not when it was posted, because
                // the observer may have been destroyed or invalidated in between.
                if (self && self->isValid() && self->m_changed)
                    self->m_changed();
            },
            Qt::QueuedConnection);
    });
}

ZRStatusStringObserver::~ZRStatusStringObserver()
{
    invalidate();
}

// May be called repeatedly: the identifier becomes 0 after the first removal, so reloadData(), the
// setter and the destructor can each call it.
void ZRStatusStringObserver::invalidate()
{
    if (m_handler && m_identifier)
        m_handler->removeActivityObserver(m_identifier);
    m_identifier = 0;
}

// --- ZRDocActionListController

namespace {

// The two note formats. For 22 the toggle row offers endnotes, for 23 footnotes.
bool isDocNoteFormat(quint32 format)
{
    return format == 22 || format == 23;
}

} // namespace

ZRDocActionListController::ZRDocActionListController()
{
    // The same two rows that reloadData() gives when there is no usable manuscript, so the list is
    // not empty before the first reload.
    m_actionItems = {spacerItem(), searchTomelyItem()};
}

// Destroying the members also destroys the observer, whose destructor removes its registration
// from the handler.
ZRDocActionListController::~ZRDocActionListController() = default;

void ZRDocActionListController::setAppHandler(std::shared_ptr<ZRAppHandler> handler)
{
    if (handler == m_appHandler)
        return;
    // The old handler's observer goes first, so that its text cannot reach the rows of the new
    // handler. The reload then installs another observer if the new handler is busy.
    setAppHandlerObserver(nullptr);
    m_appHandler = std::move(handler);
    reloadData();
}

// Takes ownership of the observer; null just ends the current one. The old observer is invalidated
// before it is replaced, so its registration is removed first.
void ZRDocActionListController::setAppHandlerObserver(std::unique_ptr<ZRStatusStringObserver> observer)
{
    if (observer == m_appHandlerObserver)
        return;
    if (m_appHandlerObserver)
        m_appHandlerObserver->invalidate();
    m_appHandlerObserver = std::move(observer);
}

void ZRDocActionListController::appHandlerModificationStatusStringDidChange()
{
    // The notice arrives through the event queue, so the work may be over or the handler replaced
    // by now. Only the row's text changes here; the list is not reloaded.
    if (m_appHandler && m_appHandler->isModifyingManuscript())
        progressIndicatorItem()->setMessageString(m_appHandler->modificationStatusString());
}

// Like the getters below, creates its row once and then returns the same object. A row that stays
// across a reload is therefore the same pointer in the old list and the new one.
const std::shared_ptr<ZRSpacerItem>& ZRDocActionListController::spacerItem()
{
    if (!m_spacerItem)
        m_spacerItem = ZRSpacerItem::spacerItem();
    return m_spacerItem;
}

const std::shared_ptr<ZRActionItem>& ZRDocActionListController::insertBibliographyItem()
{
    // Starts without an image, and its message is provisional: reloadData() sets both before it
    // adds the row.
    if (!m_insertBibliographyItem)
        m_insertBibliographyItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Insert Bibliography"), {}, QStringLiteral("badge_biblio"),
            QByteArrayLiteral("insertBibliography:"));
    return m_insertBibliographyItem;
}

const std::shared_ptr<ZRActionItem>& ZRDocActionListController::formatManuscriptItem()
{
    if (!m_formatManuscriptItem)
        m_formatManuscriptItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Format Manuscript"), {}, QStringLiteral("badge_format"),
            QByteArrayLiteral("formatManuscript:"));
    return m_formatManuscriptItem;
}

const std::shared_ptr<ZRActionItem>& ZRDocActionListController::unformatManuscriptItem()
{
    if (!m_unformatManuscriptItem)
        m_unformatManuscriptItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Unformat Manuscript"), {},
            QStringLiteral("badge_unformat"), QByteArrayLiteral("unformatManuscript:"));
    return m_unformatManuscriptItem;
}

const std::shared_ptr<ZRActionItem>& ZRDocActionListController::toggleCitenotesItem()
{
    // The initial text and badge fit format 22. reloadData() sets both again each time, because
    // the row outlives a switch of format.
    if (!m_toggleCitenotesItem)
        m_toggleCitenotesItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Switch to Endnotes"), QStringLiteral("manuscripts_icon_100"),
            QStringLiteral("badge_endnote"), QByteArrayLiteral("toggleCitenotes:"));
    return m_toggleCitenotesItem;
}

const std::shared_ptr<ZRActionItem>& ZRDocActionListController::showUnformattedItem()
{
    if (!m_showUnformattedItem) {
        m_showUnformattedItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Show Unformatted Manuscript"),
            m_appHandler ? ZRHandlerApplicationPath(*m_appHandler) : QString(), QStringLiteral("badge_warning"),
            QByteArrayLiteral("showUnformattedManuscript:"));
        m_showUnformattedItem->setExtraMessageString(
            ZRQuotivaListText("this document is formatted and cannot be modified"));
    }
    return m_showUnformattedItem;
}

const std::shared_ptr<ZRActionItem>& ZRDocActionListController::selectStyleItem()
{
    if (!m_selectStyleItem) {
        m_selectStyleItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Select Style"), QStringLiteral("manuscripts_icon_100"), {},
            QByteArrayLiteral("selectManuscriptStyle:"));
        m_selectStyleItem->setAnimateDoubleAction(false);
        m_selectStyleItem->setDisclosable(true);
    }
    return m_selectStyleItem;
}

const std::shared_ptr<ZRActionItem>& ZRDocActionListController::showManuscriptItem()
{
    if (!m_showManuscriptItem)
        m_showManuscriptItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Show Manuscript in Tomely"), QStringLiteral("tomely_icon_100"),
            {}, QByteArrayLiteral("showManuscriptInTomely:"));
    return m_showManuscriptItem;
}

const std::shared_ptr<ZRActionItem>& ZRDocActionListController::addManuscriptItem()
{
    if (!m_addManuscriptItem)
        m_addManuscriptItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Add Manuscript to Tomely"), QStringLiteral("tomely_icon_100"),
            {}, QByteArrayLiteral("addManuscriptToTomely:"));
    return m_addManuscriptItem;
}

const std::shared_ptr<ZRActionItem>& ZRDocActionListController::searchTomelyItem()
{
    if (!m_searchTomelyItem) {
        m_searchTomelyItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Search Tomely"), QStringLiteral("magnifying_glass_100"), {},
            QByteArrayLiteral("searchTomely:"));
        m_searchTomelyItem->setExtraMessageString(ZRQuotivaListText("or just start typing"));
        m_searchTomelyItem->setAnimateDoubleAction(false);
    }
    return m_searchTomelyItem;
}

const std::shared_ptr<ZRActionItem>& ZRDocActionListController::showProblemsItem()
{
    // Created in its unresolved state; reloadData() rewrites text and image whenever it shows the
    // row, since the problems may have been resolved since.
    if (!m_showProblemsItem) {
        m_showProblemsItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Resolve Problems"), QStringLiteral("manuscript_warning"), {},
            QByteArrayLiteral("showProblems:"));
        m_showProblemsItem->setAnimateDoubleAction(false);
        m_showProblemsItem->setDisclosable(true);
    }
    return m_showProblemsItem;
}

const std::shared_ptr<ZRMessageItem>& ZRDocActionListController::progressIndicatorItem()
{
    if (!m_progressIndicatorItem)
        m_progressIndicatorItem = ZRMessageItem::messageItemWithMessageString(ZRQuotivaListText("Processing..."));
    return m_progressIndicatorItem;
}

// Works through three cases: a busy handler gets the progress row, a missing application or
// manuscript gets the search row, and otherwise each action is added if its own conditions hold.
// The first two return early, so only the full list reaches requestAttentionForNewRows().
void ZRDocActionListController::reloadData()
{
    ZR_REQUIRE_MAIN_THREAD();
    // 1.
    if (m_appHandlerObserver)
        m_appHandlerObserver->invalidate();
    // A shared copy keeps the handler alive until the reload ends, even if m_appHandler is
    // replaced meanwhile.
    const std::shared_ptr<ZRAppHandler> h = m_appHandler;
    // Copied before m_actionItems is overwritten, for the comparison of old and new rows at the
    // end.
    const ItemList before = m_actionItems;
    // 2.
    if (h && h->isModifyingManuscript()) {
        QPointer<ZRDocActionListController> self(this);
        // Registered before the text is read below, so a change between the two steps is still
        // reported and not lost.
        setAppHandlerObserver(std::make_unique<ZRStatusStringObserver>(h, [self] {
            if (self)
                self->appHandlerModificationStatusStringDidChange();
        }));
        progressIndicatorItem()->setMessageString(h->modificationStatusString());
        m_actionItems = {spacerItem(), progressIndicatorItem()};
        ZRListController::reloadData();
        progressIndicatorItem()->setShowsProgressIndicator(true);
        return;
    }
    // 3.
    setAppHandlerObserver(nullptr);
    // The progress row is reused, so its indicator is switched off once the handler is no longer
    // busy.
    progressIndicatorItem()->setShowsProgressIndicator(false);
    const auto app = h ? h->appDictionary() : std::nullopt;
    const std::shared_ptr<ZRPublication> manuscript = h ? h->manuscript() : nullptr;
    // A process identifier of 0 is treated like having no application. Past this point h, app and
    // manuscript can be used without further checks.
    if (!h || !app || app->processIdentifier == 0 || !manuscript) {
        m_actionItems = {spacerItem(), searchTomelyItem()};
        ZRListController::reloadData();
        return;
    }
    // 4.
    const QString appPath = app->path;
    const quint32 f = h->manuscriptCitekeyFormat();
    const bool note = isDocNoteFormat(f);
    const bool formattedVersion = h->isFormattedVersion();
    const bool formats = h->supportsFormattingOfManuscript();
    const bool metadata = h->supportsInsertionOfMetadata();
    const quint64 citations = h->citationCount();
    const std::shared_ptr<ZRPublicationStyle> style = h->manuscriptStyle();
    QList<std::shared_ptr<ZRActionItem>> warnings;
    ItemList rows{spacerItem()};
    // 4.1.
    if (!formattedVersion && formats && citations > 0) {
        // The image is the path of the current application, set at each reload because the cached
        // row may have been shown for another one.
        formatManuscriptItem()->setActionImageName(appPath);
        rows.append(formatManuscriptItem());
    }
    // 4.2. Handlers with metadata and an in-text format get their
    // bibliography by formatting.
    if (!formattedVersion && h->supportsInsertionOfCitations() && !h->hasBibliography() && citations > 0 && style
        && style->supportsBibliography()) {
        // An empty message means no row. Format 22 or 23 gives the plain text; another format
        // gives the placeholder text only if the handler has no metadata and is not a Pages
        // handler.
        QString message;
        if (note)
            message = ZRQuotivaListText("Insert Bibliography");
        else if (!metadata && !ZRHandlerIsKindOfPagesHandler(*h))
            message = ZRQuotivaListText("Insert Bibliography Placeholder");
        if (!message.isEmpty()) {
            insertBibliographyItem()->setMessageString(message);
            insertBibliographyItem()->setActionImageName(appPath);
            rows.append(insertBibliographyItem());
        }
    }
    // 4.3.
    if (metadata && citations > 0 && manuscript->isFormatted()) {
        unformatManuscriptItem()->setActionImageName(appPath);
        rows.append(unformatManuscriptItem());
    }
    // 4.4.
    if (formattedVersion) {
        rows.append(showUnformattedItem());
        // Also noted as a warning, so that requestAttentionForNewRows() can tell it from the
        // ordinary rows.
        warnings.append(showUnformattedItem());
    }
    // 4.5.
    if (formats) {
        // Without a style the extra line is set to empty, which clears a title left from an
        // earlier document.
        selectStyleItem()->setExtraMessageString(style ? style->title() : QString());
        rows.append(selectStyleItem());
    }
    // 4.6.
    if (note) {
        // Names the format to switch to, not the one in use: 22 offers endnotes and 23 offers
        // footnotes.
        toggleCitenotesItem()->setMessageString(
            f == 22 ? ZRQuotivaListText("Switch to Endnotes") : ZRQuotivaListText("Switch to Footnotes"));
        toggleCitenotesItem()->setActionBadgeName(
            f == 22 ? QStringLiteral("badge_endnote") : QStringLiteral("badge_footnote"));
        rows.append(toggleCitenotesItem());
    }
    // 4.7.
    const bool libraryRecord = !manuscript->temporary() && !manuscript->searchresult();
    // A temporary record or a search result is not in the library, so it is offered for adding
    // instead of showing. In a formatted version that offer is left out too.
    if (libraryRecord)
        rows.append(showManuscriptItem());
    else if (!formattedVersion)
        rows.append(addManuscriptItem());
    // 4.8.
    if (!formattedVersion)
        rows.append(searchTomelyItem());
    // 4.9.
    const qsizetype problems = metadata ? h->missingPublications().size() : h->unresolvedCitekeys().size();
    if (problems > 0) {
        const qsizetype solved = metadata ? h->resolvedPublications().size() : h->handledCitekeys().size();
        // With 3 missing publications and 1 resolved, open is 2 and the row speaks of 2 missing
        // ones. With 3 resolved, open is 0 and the row reports 3 added. A negative result also
        // counts as all resolved.
        const qsizetype open = problems - solved;
        const auto& row = showProblemsItem();
        const QString count = QString::number(open <= 0 ? solved : open);
        if (open <= 0) {
            row->setMessageString(ZRQuotivaListText("All Problems Resolved"));
            row->setActionImageName(QStringLiteral("manuscript_resolved"));
            // Singular or plural follows the number in `count`, which is the solved one here and
            // the open one in the other branch.
            if (metadata)
                row->setExtraMessageString(solved >= 2 ? ZRQuotivaListText("%ld publications added", {count})
                                                       : ZRQuotivaListText("%ld publication added", {count}));
            else
                row->setExtraMessageString(solved >= 2 ? ZRQuotivaListText("%ld citations handled", {count})
                                                       : ZRQuotivaListText("%ld citation handled", {count}));
        } else {
            row->setMessageString(ZRQuotivaListText("Resolve Problems"));
            row->setActionImageName(QStringLiteral("manuscript_warning"));
            if (metadata)
                row->setExtraMessageString(open >= 2 ? ZRQuotivaListText("%ld missing publications", {count})
                                                     : ZRQuotivaListText("%ld missing publication", {count}));
            else
                row->setExtraMessageString(open >= 2 ? ZRQuotivaListText("%ld unresolved citations", {count})
                                                     : ZRQuotivaListText("%ld unresolved citation", {count}));
        }
        rows.append(row);
        warnings.append(row);
    }
    // 5.
    for (const auto& row : rows)
        row->setBackable(false);
    // Has to be set before the base reload, because the row count and the rows handed to the list
    // view are read from m_actionItems.
    m_actionItems = rows;
    ZRListController::reloadData();
    requestAttentionForNewRows(before, rows, warnings);
}

// Goes from the most general obstacle to the most exact answer: no handler, no way to query the
// document, citations found, still scanning, not saved, no citations.
QString ZRDocActionListController::statusString() const
{
    const std::shared_ptr<ZRAppHandler> h = m_appHandler;
    if (!h)
        return ZRListController::statusString();
    const std::shared_ptr<ZRPublication> manuscript = h->manuscript();
    const QString name = ZRQuotivaDocumentName(manuscript ? manuscript->title() : QString(), QStringLiteral("document "));
    if (!h->supportsQueryOfManuscriptInfo())
        return ZRQuotivaListText("Front document is %@", {name});
    const quint64 n = h->citationCount();
    // Asked before isQueryingManuscript(), so citations found so far are reported even while a
    // scan is running.
    if (n > 0) {
        const quint64 m = h->citedPublicationCount();
        const QString citationWord = n == 1 ? ZRQuotivaListText("citation") : ZRQuotivaListText("citations");
        // pendingCount is a marker, not a number of publications, so it has to be caught before m
        // is put into the text.
        if (m == ZRAppHandler::pendingCount)
            return ZRQuotivaListText("Scanning %@ %@ in %@...", {QString::number(n), citationWord, name});
        // For n = 5 and m = 1 the words are citations and publication. A count of 0 takes the
        // singular here as well.
        const QString paperWord = m < 2 ? ZRQuotivaListText("publication") : ZRQuotivaListText("publications");
        return ZRQuotivaListText(
            "%@ %@ of %@ %@ in %@", {QString::number(n), citationWord, QString::number(m), paperWord, name});
    }
    if (h->isQueryingManuscript())
        return ZRQuotivaListText("Scanning citations in %@", {name});
    // Reached only with no citations and no scan running; a missing manuscript is then reported as
    // a document not yet saved.
    if (!manuscript)
        return ZRQuotivaListText("This document has not been saved to disk yet");
    return ZRQuotivaListText("No citation yet in %@", {name});
}

qsizetype ZRDocActionListController::numberOfRowsInListView(ZRListView&)
{
    return m_actionItems.size();
}

ZRListViewRow ZRDocActionListController::listViewItemAtIndex(ZRListView&, qsizetype index)
{
    // An index outside the list gives an empty row. QList::at() requires a valid index, so the
    // test has to come first.
    if (index < 0 || index >= m_actionItems.size())
        return {};
    return m_actionItems.at(index);
}
