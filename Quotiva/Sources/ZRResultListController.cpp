/*
 * Turns the typed text into a running search and the hits of that search into the rows of a list
 * view. A new text goes through updateSearch, which replaces the search controller and listens for
 * its updates; an update from the current controller brings the ranked hits into m_results, and
 * the change is then announced. The row count and the row items are both worked out from
 * m_results, m_showMoreResults and m_expectMoreResults, so the two calculations must agree on the
 * same layout. Selection changes come back from the list view and unfold or fold the list.
 */
#include "Quotiva/Sources/ZRResultListController.h"

#include "Quotiva/Sources/ZRSearchController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QCoreApplication>

namespace {

// The text of the application's string table for the English key, filled
// with the arguments in order; a translation with fewer "%@" than there are
// arguments gives way to `fallback` (the English text when none is given).
QString resultListText(const char* english, const QStringList& arguments = {}, const char* fallback = nullptr)
{
    QString format = QCoreApplication::translate("Quotiva", english);
    if (format.count(QStringLiteral("%@")) < arguments.size())
        format = QString::fromUtf8(fallback ? fallback : english);
    for (const QString& argument : arguments) {
        // The search starts from the front each time, so an argument that itself holds "%@" would
        // receive the next argument. The two-argument message therefore passes the number first
        // and the typed text last.
        const qsizetype at = format.indexOf(QStringLiteral("%@"));
        if (at < 0)
            break;
        format.replace(at, 2, argument);
    }
    return format;
}

} // namespace

ZRResultListController::ZRResultListController(std::shared_ptr<ZRSpotlightController> spotlight)
    : m_spotlight(std::move(spotlight))
{
}

ZRResultListController::~ZRResultListController()
{
    // The observer goes first: stopQuery posts another update about 100 ms later, and the handler
    // registered in updateSearch captures this object.
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    if (m_searchController)
        m_searchController->stopQuery();
}

// Once hits have to be hidden, at least m_minResultsHidden of them are, so the more-results row is
// not spent on a single hit. With the defaults 7 and 2, 7 hits show 7, 8 hits show 6 and hide 2,
// and 9 or more show 7.
qsizetype ZRResultListController::resultsDisplayedDefaults() const
{
    const qsizetype count = m_results.size();
    if (count <= m_maxResultsDisplayed)
        return count;
    return std::min(m_maxResultsDisplayed, count - m_minResultsHidden);
}

qsizetype ZRResultListController::resultsDisplayedMore() const
{
    // The unfolded list has a limit too: with the default of 100, 250 hits leave 150 behind the
    // more-results row.
    return std::min(m_maxMoreResultsDisplayed, m_results.size());
}

qsizetype ZRResultListController::resultsDisplayed() const
{
    return m_showMoreResults ? resultsDisplayedMore() : resultsDisplayedDefaults();
}

const std::shared_ptr<ZRSpacerItem>& ZRResultListController::spacerItem()
{
    if (!m_spacerItem)
        m_spacerItem = ZRSpacerItem::spacerItem();
    return m_spacerItem;
}

const std::shared_ptr<ZRMessageItem>& ZRResultListController::moreResultsItem()
{
    // Made once and then reused with changing texts. listViewSelectionDidChange recognises the row
    // by comparing pointers, so a fresh item per call would break the unfolding.
    if (!m_moreResultsItem) {
        m_moreResultsItem = std::make_shared<ZRMessageItem>();
        m_moreResultsItem->setPreferredHeight(30);
        m_moreResultsItem->setSelectable(true);
        m_moreResultsItem->setDoubleAction(QByteArrayLiteral("doubleClickMoreResultsItem:"));
    }
    return m_moreResultsItem;
}

const std::shared_ptr<ZRMessageItem>& ZRResultListController::noResultsItem()
{
    if (!m_noResultsItem) {
        m_noResultsItem = std::make_shared<ZRMessageItem>();
        m_noResultsItem->setPreferredHeight(50);
        m_noResultsItem->setSelectable(false);
        m_noResultsItem->setDoubleAction({});
    }
    return m_noResultsItem;
}

void ZRResultListController::setQueryString(const QString& queryString)
{
    if (queryString == m_queryString)
        return;
    const QString& old = m_queryString;
    // `old` refers to m_queryString itself, so this test must come before the assignment. Going
    // from "cel" to "cell" or back leaves the selection flag alone; "cell" to "dna", or a change
    // from or to an empty text, clears it.
    if (old.isEmpty() || queryString.isEmpty() || !(queryString.startsWith(old) || old.startsWith(queryString)))
        m_keepCurrentSelection = false;
    m_queryString = queryString;
    m_showMoreResults = false;
    updateSearch();
    postListContentDidChangeNotification();
}

void ZRResultListController::setExcludedPublications(const QList<std::shared_ptr<ZRPublication>>& publications)
{
    m_excludedPublications = publications;
    reloadData();
}

bool ZRResultListController::isExcluded(const ZRPublication& publication) const
{
    for (const auto& excluded : m_excludedPublications) {
        // Two objects may stand for the same publication, so an equal uuid counts as well as the
        // same pointer; null entries are passed over.
        if (excluded && (excluded.get() == &publication || excluded->uuid() == publication.uuid()))
            return true;
    }
    return false;
}

void ZRResultListController::updateSearch()
{
    ZR_REQUIRE_MAIN_THREAD();
    if (m_searchController) {
        // Unregistered before the stop, because the stopped controller still posts updates
        // afterwards.
        ZRNotificationCenter::defaultCenter().removeObserver(this, ZRSearchControllerDidUpdateResultsNotification);
        m_searchController->stopQuery();
    }
    if (m_queryString.isEmpty()) {
        m_searchController.reset();
        setResults({}, false);
        // Set after setResults, which clears this flag; the other way round the list would report
        // an empty result instead of inviting the user to type.
        m_waitingForSearchString = true;
        return;
    }
    m_waitingForSearchString = false;
    // Passing the present hits back to setResults makes its comparison find no difference, so the
    // selection is untouched and just the expect-more flag changes.
    const QList<std::shared_ptr<ZRPublication>> remembered = m_results;
    m_searchController = ZRSearchController::searchControllerWithQueryString(m_queryString, m_spotlight);
    // Registered for this one controller and before startQuery, so that its first update cannot be
    // missed.
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRSearchControllerDidUpdateResultsNotification,
        ZRObjectReference::variant(m_searchController.get()),
        [this](const ZRNotification& notification) { searchResultsDidUpdate(notification); });
    m_searchController->startQuery();
    if (!remembered.isEmpty()) {
        // The old hits stay, with the progress shown, until new ones come.
        setResults(remembered, true);
    } else {
        // With no earlier hits there is no row whose selection could be carried over to the new
        // search.
        m_keepCurrentSelection = false;
        setResults({}, true);
    }
}

void ZRResultListController::setResults(const QList<std::shared_ptr<ZRPublication>>& results, bool expectMore)
{
    m_waitingForSearchString = false;
    // The selection is dropped just when the hits really change and the user has not made a choice
    // worth keeping. Nothing is announced here: the caller posts the change notification once its
    // own state is complete.
    if (results != m_results) {
        m_results = results;
        if (!m_keepCurrentSelection)
            listView()->selectItem(nullptr);
    } else if (expectMore == m_expectMoreResults) {
        return;
    }
    m_expectMoreResults = expectMore;
}

void ZRResultListController::searchResultsDidUpdate(const ZRNotification& notification)
{
    // An update that comes from a controller since replaced, or after the text was emptied, must
    // not overwrite the current hits.
    if (!m_searchController
        || ZRObjectReference::fromVariant(notification.object()) != ZRObjectReference::unowned(m_searchController.get()))
        return;
    const std::shared_ptr<ZRQListItem> selected = listView()->selectedItem();
    // While the views take in the new hits, selection changes are not the user's doing and must
    // not set m_keepCurrentSelection.
    m_ignoreListViewSelectionDidChange = true;
    setResults(m_searchController->allResults(), m_searchController->expectsMoreResults());
    postListContentDidChangeNotification();
    m_ignoreListViewSelectionDidChange = false;
    // If the refresh moved or lost the selected item, there is no longer a user's choice to
    // protect.
    if (listView()->selectedItem() != selected)
        m_keepCurrentSelection = false;
}

qsizetype ZRResultListController::numberOfRowsInListView(ZRListView&)
{
    const qsizetype count = m_results.size();
    if (count == 0)
        return 2;
    const qsizetype displayed = resultsDisplayed();
    // The spacer is row 0 and the hits follow from row 1. With 20 hits folded to 7 that makes 7 +
    // 1 + 1 = 9 rows, the last being the more-results row; 5 complete hits make 6 rows.
    return displayed + 1 + (displayed < count || m_expectMoreResults ? 1 : 0);
}

ZRListViewRow ZRResultListController::listViewItemAtIndex(ZRListView&, qsizetype index)
{
    const qsizetype count = m_results.size();
    const qsizetype displayed = resultsDisplayed();
    if (index == 0)
        return std::static_pointer_cast<ZRQListItem>(spacerItem());
    if (count == 0 && index == 1) {
        const auto& item = noResultsItem();
        if (m_waitingForSearchString) {
            item->setMessageString(resultListText("Start Typing to Search Tomely..."));
        } else if (m_expectMoreResults) {
            item->setMessageString(resultListText("Searching for '%@'...", {m_queryString}));
        } else {
            // A translation that lost the placeholder would otherwise say
            // the search still runs: the English text of the same message.
            item->setMessageString(resultListText("No result for '%@'", {m_queryString}));
        }
        item->setShowsProgressIndicator(m_expectMoreResults);
        return std::static_pointer_cast<ZRQListItem>(item);
    }
    // Tested before the progress row below, since both use the row after the last hit: hidden hits
    // win, and the running search shows as the indicator on the same item.
    if (count > 0 && index == displayed + 1 && displayed < count) {
        const auto& item = moreResultsItem();
        const qsizetype hidden = count - displayed;
        // One hidden hit can occur in the unfolded list, for example 101 hits with 100 displayed;
        // folded with the default settings, at least 2 are hidden.
        item->setMessageString(hidden == 1 ? resultListText("1 More Result")
                                           : resultListText("%@ More Results for '%@'",
                                                 {QString::number(hidden), m_queryString}, "%@ more results for '%@'"));
        item->setShowsProgressIndicator(m_expectMoreResults);
        item->setSelectable(true);
        return std::static_pointer_cast<ZRQListItem>(item);
    }
    if (count > 0 && index == displayed + 1 && m_expectMoreResults) {
        const auto& item = moreResultsItem();
        item->setMessageString(resultListText("Searching for '%@'...", {m_queryString}));
        item->setShowsProgressIndicator(true);
        // This is the same shared item as the more-results row, so selectability must be set in
        // both branches.
        item->setSelectable(false);
        return std::static_pointer_cast<ZRQListItem>(item);
    }
    if (count > 0 && index >= 1 && index <= displayed) {
        // Row 1 is the first hit, because the spacer takes row 0.
        const std::shared_ptr<ZRPublication>& publication = m_results.at(index - 1);
        auto item = ZRPublicationItem::publicationItemForPublication(publication);
        if (!item)
            return {};
        const bool excluded = isExcluded(*publication);
        item->setActive(excluded);
        item->setSelectable(!excluded);
        item->setDisclosable(!excluded);
        item->setRepresentedRowIndex(index);
        return std::static_pointer_cast<ZRQListItem>(item);
    }
    ZRLogError(QStringLiteral("list item unexpectedly nil for index %1 (results found = %2, displayed = %3)")
                   .arg(index)
                   .arg(count)
                   .arg(displayed));
    return {};
}

void ZRResultListController::listViewSelectionDidChange(ZRListView& listView)
{
    if (!m_ignoreListViewSelectionDidChange)
        m_keepCurrentSelection = true;
    const qsizetype selected = listView.selectedIndex();
    const bool folded = !m_showMoreResults;
    if (selected != ZRListView::notFound && listView.selectedItem() == m_moreResultsItem && folded
        && resultsDisplayed() < m_results.size()) {
        // The delegate is detached so that the reload and the new selection do not call this
        // method again. The selected index stays the same: row 8, the more-results row after 7
        // hits, becomes the eighth hit.
        listView.setDelegate(nullptr);
        m_showMoreResults = true;
        reloadData();
        listView.selectItemAtIndex(selected);
        postListContentDidChangeNotification();
        listView.setDelegate(this);
        listView.scrollItemToVisible(spacerItem());
        return;
    }
    if (!m_showMoreResults || selected == ZRListView::notFound)
        return;
    // This is the folded count even while the list is unfolded. With 7, selecting a row below 5
    // folds the list again, row 5 scrolls the spacer at the top into view, and later rows bring
    // the row above them into view.
    const qsizetype threshold = resultsDisplayedDefaults();
    if (threshold < 2 || selected < threshold - 2) {
        listView.setDelegate(nullptr);
        m_showMoreResults = false;
        reloadData();
        postListContentDidChangeNotification();
        listView.setDelegate(this);
    } else if (selected == threshold - 2) {
        listView.scrollItemToVisible(spacerItem());
    } else if (selected > 0) {
        listView.scrollItemToVisible(listView.itemAtIndex(selected - 1));
    }
}
