#pragma once

#include "Quotiva/Sources/ZRListController.h"

#include <QColor>

#include <functional>
#include <memory>
#include <optional>

class ZRAppHandler;
class ZRPublicationStyle;

// How the small badge of a style row looks: hidden, or shown with its fill,
// top border and label.
struct ZRFootnoteBadgeState {
    bool shown = false;
    QString label;
    std::optional<QColor> fillTop;
    std::optional<QColor> fillBottom;
    std::optional<QColor> topBorder;
    QColor labelColor;
    bool operator==(const ZRFootnoteBadgeState&) const = default;
};

// The row of one citation style. Its badge tells whether formatting with
// the style would move the manuscript's citations between the main text
// and footnotes.
class ZRStyleItem : public ZRMessageItem {
    Q_OBJECT
public:
    explicit ZRStyleItem(std::shared_ptr<ZRPublicationStyle> style);
    ~ZRStyleItem() override;

    // One live item per style row (none for a style without a row).
    static std::shared_ptr<ZRStyleItem> styleItemForPublicationStyle(const std::shared_ptr<ZRPublicationStyle>& style);

    const std::shared_ptr<ZRPublicationStyle>& representedStyle() const { return m_style; }
    // 1 when the manuscript's citations are notes, else 0.
    qint32 expectedPublicationStyleSubtype() const { return m_expectedSubtype; }
    void setExpectedPublicationStyleSubtype(qint32 subtype) { m_expectedSubtype = subtype; }
    const ZRFootnoteBadgeState& footnoteBadgeState() const { return m_badge; }
    ZRBox* footnoteBadge() const { return m_footnoteBadge; }
    QLabel* footnoteLabel() const { return m_footnoteLabel; }

    void updateFootnoteBadge();
    QImage image() const override;

protected:
    QWidget* makeView() override;
    void viewDidAwake() override;
    void selectionOrActivityDidChange() override { updateFootnoteBadge(); }

private:
    void pushBadgeToView();

    std::shared_ptr<ZRPublicationStyle> m_style;
    std::optional<qint64> m_rowUID;
    qint32 m_expectedSubtype = 0;
    ZRFootnoteBadgeState m_badge;
    QPointer<ZRBox> m_footnoteBadge;
    QPointer<QLabel> m_footnoteLabel;
};

// Where the style list finds its styles; unset parts ask the shared style
// library.
struct ZRStyleListSource {
    using StyleList = QList<std::shared_ptr<ZRPublicationStyle>>;
    std::function<StyleList()> allStyles;
    std::function<StyleList()> defaultStyles;
    std::function<qint64()> styleCount;
};

// The list of citation styles the window shows when a style is chosen: the
// short list and the manuscript's style while nothing is typed, else every
// known style narrowed by a cascade of rules (the title's start, the starts
// of its words, substrings, initials).
class ZRStyleListController : public ZRListController {
    Q_OBJECT
public:
    using StyleList = QList<std::shared_ptr<ZRPublicationStyle>>;
    static constexpr qsizetype defaultMaxResultsDisplayed = 5000;

    explicit ZRStyleListController(ZRStyleListSource source = {});

    // Every style of the shared style library, read on the first call and
    // kept for the life of the process.
    static const StyleList& allStyles();
    // The styles the rules run over: the source's, else allStyles().
    StyleList allKnownStyles() const;

    QString queryString() const { return m_queryString; }
    void setQueryString(const QString& query);
    const StyleList& publicationStyles() const { return m_publicationStyles; }
    const std::shared_ptr<ZRPublicationStyle>& activeStyle() const { return m_activeStyle; }
    void setActiveStyle(std::shared_ptr<ZRPublicationStyle> style);
    const std::shared_ptr<ZRAppHandler>& appHandler() const { return m_appHandler; }
    void setAppHandler(std::shared_ptr<ZRAppHandler> handler) { m_appHandler = std::move(handler); }
    const QList<std::shared_ptr<ZRQListItem>>& styleItems() const { return m_styleItems; }
    qsizetype maxResultsDisplayed() const { return m_maxResultsDisplayed; }
    void setMaxResultsDisplayed(qsizetype count) { m_maxResultsDisplayed = count; }

    const std::shared_ptr<ZRSpacerItem>& spacerItem();
    const std::shared_ptr<ZRMessageItem>& searchHintItem();

    void updatePublicationStylesFromPreviousQuery(const QString& previousQuery);
    void updateStyleItems();
    StyleList filteredStylesBasedOnStartString() const;
    StyleList filteredStylesBasedOnWords() const;
    StyleList filteredStylesBasedOnAllCharacters() const;
    StyleList filteredStylesBasedOnInitials() const;
    // The rules on one title (q trimmed already), ignoring case unless told
    // that both sides are case-folded already.
    static bool titleMatchesStart(
        const QString& title, const QString& query, Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    static bool titleMatchesWords(
        const QString& title, const QStringList& words, Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    static bool titleMatchesAllCharacters(
        const QString& title, const QStringList& words, Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    static bool titleMatchesInitials(
        const QString& title, const QString& query, Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    // The query cut at every whitespace character.
    static QStringList queryWords(const QString& query);

    void reloadData() override;
    void selectDefaultItem() override;
    qsizetype numberOfRowsInListView(ZRListView& listView) override;
    ZRListViewRow listViewItemAtIndex(ZRListView& listView, qsizetype index) override;
    void listViewSelectionDidChange(ZRListView& listView) override;

private:
    StyleList filtered(const char* name, const std::function<bool(const QString& title)>& rule) const;
    const QStringList& titlesOf(const StyleList& styles) const;

    ZRStyleListSource m_source;
    QString m_queryString = QStringLiteral("");
    StyleList m_publicationStyles;
    std::shared_ptr<ZRPublicationStyle> m_activeStyle;
    std::shared_ptr<ZRAppHandler> m_appHandler;
    QList<std::shared_ptr<ZRQListItem>> m_styleItems;
    qsizetype m_maxResultsDisplayed = defaultMaxResultsDisplayed;
    std::shared_ptr<ZRSpacerItem> m_spacerItem;
    std::shared_ptr<ZRMessageItem> m_searchHintItem;
    bool m_keepCurrentSelection = false;
    bool m_ignoreListViewSelectionDidChange = false;
    mutable StyleList m_titledStyles;
    mutable QStringList m_titles;
};
