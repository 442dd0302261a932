#pragma once

#include "Quotiva/Sources/ZRListController.h"

#include <memory>

class ZRNotification;
class ZRPublication;
class ZRSearchController;
class ZRSpotlightController;

// The list of the library search for the text being typed: the first hits as
// publication rows, the rest folded behind a more-results row that expands
// the list when selected, a message row while waiting or without hits, and
// the publications already chosen shown active and unselectable.
class ZRResultListController : public ZRListController {
    Q_OBJECT
public:
    // The searches use the indexes of `spotlight` (the process's shared
    // controller when none is given).
    explicit ZRResultListController(std::shared_ptr<ZRSpotlightController> spotlight = {});
    ~ZRResultListController() override;

    QString queryString() const { return m_queryString; }
    // A new text stops the running search and starts one for it; the user's
    // selection survives a text that only grows or shrinks at its end.
    void setQueryString(const QString& queryString);
    const QList<std::shared_ptr<ZRPublication>>& excludedPublications() const { return m_excludedPublications; }
    void setExcludedPublications(const QList<std::shared_ptr<ZRPublication>>& publications);

    const std::shared_ptr<ZRSearchController>& searchController() const { return m_searchController; }
    const QList<std::shared_ptr<ZRPublication>>& results() const { return m_results; }
    void setResults(const QList<std::shared_ptr<ZRPublication>>& results, bool expectMore);
    bool expectMoreResults() const { return m_expectMoreResults; }
    bool waitingForSearchString() const { return m_waitingForSearchString; }
    void setWaitingForSearchString(bool waiting) { m_waitingForSearchString = waiting; }

    qsizetype maxResultsDisplayed() const { return m_maxResultsDisplayed; }
    void setMaxResultsDisplayed(qsizetype count) { m_maxResultsDisplayed = count; }
    qsizetype minResultsHidden() const { return m_minResultsHidden; }
    void setMinResultsHidden(qsizetype count) { m_minResultsHidden = count; }
    qsizetype maxMoreResultsDisplayed() const { return m_maxMoreResultsDisplayed; }
    void setMaxMoreResultsDisplayed(qsizetype count) { m_maxMoreResultsDisplayed = count; }
    bool showMoreResults() const { return m_showMoreResults; }
    void setShowMoreResults(bool show) { m_showMoreResults = show; }

    qsizetype resultsDisplayedDefaults() const;
    qsizetype resultsDisplayedMore() const;
    qsizetype resultsDisplayed() const;

    const std::shared_ptr<ZRSpacerItem>& spacerItem();
    const std::shared_ptr<ZRMessageItem>& moreResultsItem();
    const std::shared_ptr<ZRMessageItem>& noResultsItem();

    // Main thread only.
    void updateSearch();
    void searchResultsDidUpdate(const ZRNotification& notification);

    qsizetype numberOfRowsInListView(ZRListView& listView) override;
    ZRListViewRow listViewItemAtIndex(ZRListView& listView, qsizetype index) override;
    void listViewSelectionDidChange(ZRListView& listView) override;

private:
    bool isExcluded(const ZRPublication& publication) const;

    std::shared_ptr<ZRSpotlightController> m_spotlight;
    QString m_queryString;
    QList<std::shared_ptr<ZRPublication>> m_excludedPublications;
    std::shared_ptr<ZRSearchController> m_searchController;
    QList<std::shared_ptr<ZRPublication>> m_results;
    bool m_expectMoreResults = false;
    bool m_waitingForSearchString = false;
    qsizetype m_maxResultsDisplayed = 7;
    qsizetype m_minResultsHidden = 2;
    qsizetype m_maxMoreResultsDisplayed = 100;
    bool m_showMoreResults = false;
    std::shared_ptr<ZRSpacerItem> m_spacerItem;
    std::shared_ptr<ZRMessageItem> m_moreResultsItem;
    std::shared_ptr<ZRMessageItem> m_noResultsItem;
    bool m_keepCurrentSelection = false;
    bool m_ignoreListViewSelectionDidChange = false;
};
