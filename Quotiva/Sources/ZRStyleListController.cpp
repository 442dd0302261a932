/*
 * Builds the rows of a citation style list and keeps them in step with the typed query and the
 * active style. A new query first picks the matching styles, then turns them into a sorted and
 * capped row list, then announces the change; the list view reads that row list by index. Row
 * items are shared through a cache keyed by the style's row id, so their active flag, expected
 * subtype and badge are set again on each rebuild. Two flags keep selection changes that happen
 * during a query change apart from other ones.
 */
#include "Quotiva/Sources/ZRStyleListController.h"

#include "Quotiva/Sources/ZRListEnvironment.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/ui/ZRImageStore.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QSet>

#include <algorithm>

namespace {

// The references are weak, so the cache alone keeps no item alive: an item lasts as long as
// something else holds it, such as a controller's row list.
QHash<qint64, std::weak_ptr<ZRStyleItem>>& styleItemsByRow()
{
    static QHash<qint64, std::weak_ptr<ZRStyleItem>> items;
    return items;
}

// The hue is a fraction of the colour circle: 0.251 is about 90 degrees, a green, and 0.075 is 27
// degrees, an orange.
QColor badgeHSB(double hue, double saturation, double brightness)
{
    return QColor::fromHsvF(float(hue), float(saturation), float(brightness), 1.0f);
}

QColor badgeWhite(double white)
{
    return QColor::fromRgbF(float(white), float(white), float(white), 1.0f);
}

constexpr int footnoteBadgeWidth = 70;
constexpr int footnoteBadgeHeight = 16;

} // namespace

// --- ZRStyleItem

ZRStyleItem::ZRStyleItem(std::shared_ptr<ZRPublicationStyle> style)
    : m_style(std::move(style))
{
    // The id is kept in the item so that the destructor can find its cache entry again.
    if (m_style)
        m_rowUID = m_style->rowUID();
    setSelectable(true);
    setDoubleAction(QByteArrayLiteral("doubleClickStyleItem:"));
    setAnimateDoubleAction(true);
    setMessageString(m_style ? m_style->title() : QString());
    updateFootnoteBadge();
}

// While the last owner lets go of an item, its weak reference already counts as expired, so the
// item recognises its own dead entry. An entry that is still alive belongs to another item for the
// same row and has to stay.
ZRStyleItem::~ZRStyleItem()
{
    if (!m_rowUID)
        return;
    auto& items = styleItemsByRow();
    const auto found = items.find(*m_rowUID);
    if (found != items.end() && found->expired())
        items.erase(found);
}

// Returns one shared item per row id, so a style keeps its item, and with it its view state,
// across rebuilds while somebody holds that item. A null style or one without a row id gets no
// item, and callers have to check for that.
std::shared_ptr<ZRStyleItem> ZRStyleItem::styleItemForPublicationStyle(const std::shared_ptr<ZRPublicationStyle>& style)
{
    if (!style || !style->rowUID())
        return nullptr;
    // A missing key inserts an empty weak reference, whose lock() gives null, so new and expired
    // entries take the same path. The reference points into the hash, so nothing may insert or
    // remove entries before the new item is stored through it.
    std::weak_ptr<ZRStyleItem>& entry = styleItemsByRow()[*style->rowUID()];
    if (auto item = entry.lock())
        return item;
    auto item = std::make_shared<ZRStyleItem>(style);
    entry = item;
    return item;
}

QImage ZRStyleItem::image() const
{
    return zr::ui::namedImage(QStringLiteral("manuscripts_icon_100"));
}

// The badge is a child of the row and the label a child of the badge, so both go away with the
// row. Colours and text are not set here; viewDidAwake() fills them in.
QWidget* ZRStyleItem::makeView()
{
    QWidget* row = ZRMessageItem::makeView();
    row->resize(300, 36);
    m_footnoteBadge = new ZRBox(row);
    m_footnoteBadge->resize(footnoteBadgeWidth, footnoteBadgeHeight);
    m_footnoteLabel = new QLabel(m_footnoteBadge);
    m_footnoteLabel->setAlignment(Qt::AlignCenter);
    m_footnoteLabel->setGeometry(0, 0, footnoteBadgeWidth, footnoteBadgeHeight);
    QFont small = m_footnoteLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    m_footnoteLabel->setFont(small);
    if (auto* layout = row->layout())
        layout->addWidget(m_footnoteBadge);
    return row;
}

void ZRStyleItem::viewDidAwake()
{
    ZRMessageItem::viewDidAwake();
    if (auto* row = qobject_cast<ZRQListItemView*>(view()))
        row->setVerticalOffset(2);
    // The badge state may have been worked out before there was a view to show it, as in the
    // constructor, so it is computed and pushed again now.
    updateFootnoteBadge();
}

// Works out the badge from the style's subtype, the expected subtype, the selection and the active
// flag, in that order of precedence. For example, subtype 1 with 0 expected gives an orange
// "footnotes" badge and a warning line when selected, but a grey badge without the warning when
// neither selected nor active. A change to one of these inputs shows only after this has run
// again.
void ZRStyleItem::updateFootnoteBadge()
{
    ZRFootnoteBadgeState badge;
    if (m_style) {
        const qint32 s = m_style->subtype();
        // A subtype other than 0 or 1 never counts as matched, so such a style shows a badge only
        // while it is selected, and then with the "main text" label.
        const bool matched = (s == 0 || s == 1) && s == m_expectedSubtype;
        badge.label = s == 1 ? QStringLiteral("footnotes") : QStringLiteral("main text");
        badge.shown = true;
        badge.labelColor = Qt::white;
        // Cleared before the cases are tried, so that a row that is no longer selected loses its
        // warning; only the selected mismatch sets it again.
        setExtraMessageString({});
        if (matched && s == 1) {
            badge.fillTop = badgeHSB(0.251, 1, 0.498);
            badge.fillBottom = badgeHSB(0.233, 1, 0.754);
            badge.topBorder = badgeHSB(0.25, 0.896, 0.155);
        } else if (matched) {
            badge.shown = false;
        } else if (isSelected()) {
            badge.fillTop = badgeHSB(0.075, 1, 0.837);
            badge.fillBottom = badgeHSB(0.101, 1, 0.966);
            badge.topBorder = badgeHSB(0.081, 1, 0.312);
            setExtraMessageString(ZRQuotivaListText("Formatting with this style will move the citations to %@",
                {s == 1 ? ZRQuotivaListText("footnotes") : ZRQuotivaListText("the main text")}));
        } else if (s != 1) {
            badge.shown = false;
        } else if (isActive()) {
            // No fill is chosen in this case; pushBadgeToView() paints a missing fill as
            // transparent.
            badge.topBorder = badgeWhite(0.6);
            badge.labelColor = Qt::black;
        } else {
            badge.fillTop = badgeWhite(0.88);
            badge.fillBottom = badgeWhite(0.93);
            badge.topBorder = badgeWhite(0.8);
            badge.labelColor = badgeWhite(0.4);
        }
    }
    // A hidden badge keeps only its label, so no colour set along the way stays in the stored
    // state.
    if (!badge.shown)
        badge = ZRFootnoteBadgeState{false, badge.label, {}, {}, {}, {}};
    m_badge = badge;
    pushBadgeToView();
}

// Copies the stored state to the widgets and does nothing while there is no view, which lets the
// state be updated at any time.
void ZRStyleItem::pushBadgeToView()
{
    if (!m_footnoteBadge)
        return;
    m_footnoteBadge->setVisible(m_badge.shown);
    // Half the height gives fully rounded ends: a radius of 8 for the badge's 16.
    m_footnoteBadge->setCornerRadius(m_footnoteBadge->height() / 2.0);
    m_footnoteBadge->setFillColorTop(m_badge.fillTop.value_or(Qt::transparent));
    m_footnoteBadge->setFillColorBottom(m_badge.fillBottom.value_or(Qt::transparent));
    m_footnoteBadge->setBorderWidths({1, 0, 0, 0});
    m_footnoteBadge->setBorderColorTop(m_badge.topBorder.value_or(Qt::transparent));
    if (m_footnoteLabel) {
        m_footnoteLabel->setText(m_badge.label);
        QPalette palette = m_footnoteLabel->palette();
        palette.setColor(QPalette::WindowText, m_badge.labelColor);
        m_footnoteLabel->setPalette(palette);
    }
    m_footnoteBadge->update();
}

// --- ZRStyleListController

ZRStyleListController::ZRStyleListController(ZRStyleListSource source)
    : m_source(std::move(source))
{
    updatePublicationStylesFromPreviousQuery(QStringLiteral(""));
    updateStyleItems();
}

// Loads the styles on the first call and returns the same list afterwards. Copies of it share
// their data, which is what lets titlesOf() see that its titles still fit.
const ZRStyleListController::StyleList& ZRStyleListController::allStyles()
{
    // Styles added while the companion runs take part from its next start.
    static const StyleList styles = [] {
        QElapsedTimer timer;
        timer.start();
        StyleList all = ZRPublicationStylesController::sharedPublicationStylesController()->allStyles();
        ZRLogInfo(QStringLiteral("Query all styles done in %1 s").arg(timer.nsecsElapsed() / 1e9, 0, 'f', 5));
        return all;
    }();
    return styles;
}

ZRStyleListController::StyleList ZRStyleListController::allKnownStyles() const
{
    return m_source.allStyles ? m_source.allStyles() : allStyles();
}

const std::shared_ptr<ZRSpacerItem>& ZRStyleListController::spacerItem()
{
    if (!m_spacerItem)
        m_spacerItem = ZRSpacerItem::spacerItem();
    return m_spacerItem;
}

// The count is read once, when the item is first made, and its text keeps that number from then
// on.
const std::shared_ptr<ZRMessageItem>& ZRStyleListController::searchHintItem()
{
    if (!m_searchHintItem) {
        const qint64 count = m_source.styleCount
                                 ? m_source.styleCount()
                                 : ZRPublicationStylesController::sharedPublicationStylesController()->objectCount().value_or(0);
        m_searchHintItem
            = ZRMessageItem::messageItemWithMessageString(ZRQuotivaListText("%@ More Styles Available", {QString::number(count)}));
        m_searchHintItem->setExtraMessageString(ZRQuotivaListText("type a style name or acronym to start searching"));
        m_searchHintItem->setPreferredHeight(40);
        m_searchHintItem->setSelectable(false);
    }
    return m_searchHintItem;
}

// Needs a list view, since the selection is compared before and after the rebuild. A null and an
// empty query compare as equal, so going from one to the other does nothing.
void ZRStyleListController::setQueryString(const QString& query)
{
    if (query == m_queryString)
        return;
    const QString previous = m_queryString.isNull() ? QStringLiteral("") : m_queryString;
    m_queryString = query;
    // The selection is worth keeping only while the user extends or shortens the same query: "nat"
    // to "natu" leaves the flag alone, while "nat" to "cell", or a change to or from an empty
    // query, clears it.
    if (previous.isEmpty() || query.isEmpty() || !(previous.startsWith(query) || query.startsWith(previous)))
        m_keepCurrentSelection = false;
    const std::shared_ptr<ZRQListItem> selected = listView()->selectedItem();
    // Selection changes during the rebuild come from the new content. Without this flag
    // listViewSelectionDidChange() would take them for a choice to be kept.
    m_ignoreListViewSelectionDidChange = true;
    updatePublicationStylesFromPreviousQuery(previous);
    updateStyleItems();
    postListContentDidChangeNotification();
    m_ignoreListViewSelectionDidChange = false;
    // If the rebuild replaced or dropped the selected item, there is no earlier choice left to
    // protect.
    if (listView()->selectedItem() != selected)
        m_keepCurrentSelection = false;
}

void ZRStyleListController::setActiveStyle(std::shared_ptr<ZRPublicationStyle> style)
{
    if (style == m_activeStyle)
        return;
    m_activeStyle = std::move(style);
    updateStyleItems();
    postListContentDidChangeNotification();
}

// Splits at each single space, so "a  b" with two spaces gives "a", an empty word and "b", and an
// empty query gives one empty word. The two word rules reject a list with an empty word in it.
QStringList ZRStyleListController::queryWords(const QString& query)
{
    QStringList words{QString()};
    for (const QChar c : query) {
        if (c.isSpace())
            words.append(QString());
        else
            words.last().append(c);
    }
    return words;
}

bool ZRStyleListController::titleMatchesStart(const QString& title, const QString& query, Qt::CaseSensitivity cs)
{
    return title.size() >= query.size() && title.startsWith(query, cs);
}

// The words may come in any order, but the first occurrence of each has to open the title or
// follow a space. So "chem bio" finds "biology and chemistry".
bool ZRStyleListController::titleMatchesWords(const QString& title, const QStringList& words, Qt::CaseSensitivity cs)
{
    for (const QString& word : words) {
        if (word.isEmpty())
            return false;
        const qsizetype at = title.indexOf(word, 0, cs);
        if (at < 0 || (at > 0 && !title.at(at - 1).isSpace()))
            return false;
    }
    return true;
}

// Looser than the rule above: a word may also lie inside another one, so "gram" finds
// "programming".
bool ZRStyleListController::titleMatchesAllCharacters(
    const QString& title, const QStringList& words, Qt::CaseSensitivity cs)
{
    for (const QString& word : words) {
        if (word.isEmpty() || !title.contains(word, cs))
            return false;
    }
    return true;
}

// Walks through the title once and pairs each letter of the query with the first character of a
// later word, passing over words that don't fit. With "jacs" and "journal of the american chemical
// society", j takes "journal", a skips "of" and "the" to reach "american", and c and s take the
// last two words.
bool ZRStyleListController::titleMatchesInitials(const QString& title, const QString& query, Qt::CaseSensitivity cs)
{
    const auto same = [cs](QChar a, QChar b) { return cs == Qt::CaseSensitive ? a == b : a.toCaseFolded() == b.toCaseFolded(); };
    const qsizetype length = title.size();
    qsizetype at = 0;
    const auto skipSpaces = [&] {
        while (at < length && title.at(at).isSpace())
            ++at;
    };
    const auto skipWord = [&] {
        while (at < length && !title.at(at).isSpace())
            ++at;
    };
    skipSpaces();
    for (const QChar letter : query) {
        bool matched = false;
        while (at < length) {
            if (same(title.at(at), letter)) {
                matched = true;
                // A matched word is used up, so the next letter has to find a word after it.
                skipWord();
                skipSpaces();
                break;
            }
            skipWord();
            skipSpaces();
        }
        // A title whose last word the last letter matched is found too.
        if (!matched)
            return false;
    }
    return true;
}

const QStringList& ZRStyleListController::titlesOf(const StyleList& styles) const
{
    // The titles of a style are read under its lock; the rules read each
    // title up to four times a keystroke, so they are read (and case-folded,
    // the rules then comparing as they are) once per list.
    if (m_titledStyles.constData() != styles.constData() || m_titledStyles.size() != styles.size()) {
        // Keeping the list itself, and not just its address, matters: the shared data stays
        // allocated, so no other list can turn up at the same address and be mistaken for this
        // one.
        m_titledStyles = styles;
        m_titles.clear();
        m_titles.reserve(styles.size());
        // A null style still gets an empty title, so that titles and styles keep the same indexes.
        for (const auto& style : styles)
            m_titles.append(style ? style->title().toCaseFolded() : QString());
    }
    return m_titles;
}

// Runs one rule over the known styles and keeps their order. Null styles are dropped here, so the
// later steps can use the result without checking. The rule receives case-folded titles, so the
// query has to be folded as well.
ZRStyleListController::StyleList ZRStyleListController::filtered(
    const char* name, const std::function<bool(const QString& title)>& rule) const
{
    QElapsedTimer timer;
    timer.start();
    const StyleList all = allKnownStyles();
    const QStringList& titles = titlesOf(all);
    StyleList result;
    for (qsizetype index = 0; index < all.size(); ++index) {
        if (all.at(index) && rule(titles.at(index)))
            result.append(all.at(index));
    }
    ZRLogInfo(QString::fromLatin1(name));
    ZRLogInfo(QStringLiteral("Initial list = %1 styles").arg(all.size()));
    ZRLogInfo(QStringLiteral("Final   list = %1 styles").arg(result.size()));
    ZRLogInfo(QStringLiteral("Filtered in  = %1 s").arg(timer.nsecsElapsed() / 1e9, 0, 'f', 5));
    return result;
}

// A query of only spaces is not empty to the caller but is trimmed to nothing here, and it then
// matches styles whatever their title text.
ZRStyleListController::StyleList ZRStyleListController::filteredStylesBasedOnStartString() const
{
    const QString q = m_queryString.trimmed().toCaseFolded();
    return filtered("filteredStylesBasedOnStartString",
        [&q](const QString& title) { return titleMatchesStart(title, q, Qt::CaseSensitive); });
}

ZRStyleListController::StyleList ZRStyleListController::filteredStylesBasedOnWords() const
{
    const QStringList words = queryWords(m_queryString.trimmed().toCaseFolded());
    return filtered("filteredStylesBasedOnWords",
        [&words](const QString& title) { return titleMatchesWords(title, words, Qt::CaseSensitive); });
}

ZRStyleListController::StyleList ZRStyleListController::filteredStylesBasedOnAllCharacters() const
{
    const QStringList words = queryWords(m_queryString.trimmed().toCaseFolded());
    return filtered("filteredStylesBasedOnAllCharacters",
        [&words](const QString& title) { return titleMatchesAllCharacters(title, words, Qt::CaseSensitive); });
}

ZRStyleListController::StyleList ZRStyleListController::filteredStylesBasedOnInitials() const
{
    const QString q = m_queryString.trimmed().toCaseFolded();
    return filtered("filteredStylesBasedOnInitials",
        [&q](const QString& title) { return titleMatchesInitials(title, q, Qt::CaseSensitive); });
}

// Chooses the styles for the current query, which has to be stored already; the previous query is
// only logged. The second and third rules replace the result before them, while the initials rule
// adds to it. For example, 3 styles by start and 4 by words lead on to the third rule, and if that
// finds 9, those 9 are the result.
void ZRStyleListController::updatePublicationStylesFromPreviousQuery(const QString& previousQuery)
{
    ZRLogInfo(QStringLiteral("Query String = %1 (was %2)").arg(m_queryString, previousQuery));
    if (m_queryString.isEmpty()) {
        m_publicationStyles = m_source.defaultStyles
                                  ? m_source.defaultStyles()
                                  : ZRPublicationStylesController::sharedPublicationStylesController()->defaultStyles();
        return;
    }
    // Each rule runs only while the ones before found 4 styles or fewer.
    StyleList result = filteredStylesBasedOnStartString();
    if (result.size() <= 4)
        result = filteredStylesBasedOnWords();
    if (result.size() <= 4)
        result = filteredStylesBasedOnAllCharacters();
    // The initials rule compares letters with the first characters of words, so a space in the
    // query could never match.
    const bool hasSpace = std::any_of(m_queryString.cbegin(), m_queryString.cend(), [](QChar c) { return c.isSpace(); });
    if (result.size() <= 4 && m_queryString.size() >= 2 && !hasSpace) {
        // Styles are told apart by pointer here, so one that the earlier rules found is not listed
        // twice.
        QSet<const ZRPublicationStyle*> seen;
        for (const auto& style : result)
            seen.insert(style.get());
        for (const auto& style : filteredStylesBasedOnInitials()) {
            if (!seen.contains(style.get())) {
                seen.insert(style.get());
                result.append(style);
            }
        }
    }
    m_publicationStyles = result;
}

void ZRStyleListController::updateStyleItems()
{
    // 1.
    StyleList styles = m_publicationStyles;
    // The active style joins the default ones when there is no query, but a search shows it only
    // if it matches.
    if (m_queryString.isEmpty() && m_activeStyle && !styles.contains(m_activeStyle))
        styles.append(m_activeStyle);
    // 2.
    std::stable_sort(styles.begin(), styles.end(),
        [](const auto& a, const auto& b) { return a->title() < b->title(); });
    // 3.
    const quint32 format = m_appHandler ? m_appHandler->manuscriptCitekeyFormat() : 0;
    // Without an app handler the format is 0, so main text is expected, and footnote styles are
    // left out because notes count as unsupported.
    const qint32 expected = (format == 22 || format == 23) ? 1 : 0;
    const bool notes = m_appHandler && m_appHandler->supportsInsertionOfCitenotes();
    // 4.
    QList<std::shared_ptr<ZRQListItem>> rows{spacerItem()};
    qsizetype shown = 0;
    for (const auto& style : styles) {
        // Tested before the limit, so styles left out here don't use up places.
        if (style->subtype() == 1 && !notes)
            continue;
        // The limit applies after sorting, so even the active style is cut if its title comes too
        // late.
        if (shown >= m_maxResultsDisplayed)
            break;
        const auto item = ZRStyleItem::styleItemForPublicationStyle(style);
        if (!item)
            continue;
        // The item may still carry the flags of an earlier rebuild, when its style was the active
        // one. The expected subtype has to be set before the badge is worked out from it.
        item->setActive(false);
        item->setBackable(false);
        item->setExpectedPublicationStyleSubtype(expected);
        item->updateFootnoteBadge();
        rows.append(item);
        ++shown;
    }
    // 5.
    if (m_activeStyle) {
        // Comes after the loop because the loop clears the flag on the rows it lists. If the
        // active style has no row, its item may be made just for this block and vanish after it.
        if (const auto item = ZRStyleItem::styleItemForPublicationStyle(m_activeStyle)) {
            item->setExpectedPublicationStyleSubtype(expected);
            item->setActive(true);
            item->setBackable(true);
        }
    }
    // 6.
    if (m_queryString.isEmpty())
        rows.append(searchHintItem());
    // 7.
    m_styleItems = rows;
}

// Rebuilds the rows before the base class reads them, then may select the first row whose title
// starts with the query.
void ZRStyleListController::reloadData()
{
    updateStyleItems();
    ZRListController::reloadData();
    // Unless the ignore flag is up, as it is inside setQueryString(), this call marks the
    // selection as one to keep, and the automatic choice below is then skipped.
    listViewSelectionDidChange(*listView());
    if (m_keepCurrentSelection || m_queryString.isEmpty())
        return;
    const QString query = zr::canonicalStringValue(m_queryString);
    for (const auto& row : m_styleItems) {
        // The spacer and the search hint are not style items, so the cast gives null for them and
        // they are passed over.
        const auto item = std::dynamic_pointer_cast<ZRStyleItem>(row);
        if (item && zr::canonicalStringValue(item->representedStyle()->title()).startsWith(query)) {
            listView()->selectItem(item);
            listView()->scrollItemToVisible(item);
            break;
        }
    }
}

void ZRStyleListController::selectDefaultItem()
{
    if (!m_activeStyle)
        return;
    const auto item = ZRStyleItem::styleItemForPublicationStyle(m_activeStyle);
    // The active style may have been filtered out or cut by the limit, so its item is selected
    // only if it really is among the rows.
    if (item && m_styleItems.contains(std::shared_ptr<ZRQListItem>(item)))
        listView()->selectItem(item);
}

// With an empty query the search hint is the last row, and it is scrolled into view when the
// selection is near the end or missing. With 10 rows, indexes 0 to 6 return early, while 7, 8 or
// no selection bring up the hint. Lists of 3 rows or fewer always do.
void ZRStyleListController::listViewSelectionDidChange(ZRListView& listView)
{
    if (!m_ignoreListViewSelectionDidChange)
        m_keepCurrentSelection = true;
    const qsizetype count = m_styleItems.size();
    const auto selected = listView.selectedItem();
    const qsizetype index = selected ? m_styleItems.indexOf(selected) : -1;
    if (m_queryString.isEmpty() && count > 3 && index >= 0 && index <= count - 4)
        return;
    if (m_queryString.isEmpty())
        listView.scrollItemToVisible(searchHintItem());
}

qsizetype ZRStyleListController::numberOfRowsInListView(ZRListView&)
{
    return m_styleItems.size();
}

// An index outside the rows gives an empty row.
ZRListViewRow ZRStyleListController::listViewItemAtIndex(ZRListView&, qsizetype index)
{
    if (index < 0 || index >= m_styleItems.size())
        return {};
    const auto& item = m_styleItems.at(index);
    // The search hint gets no row index. The spacer takes index 0, so the first style has index 1.
    if (item != m_searchHintItem)
        item->setRepresentedRowIndex(index);
    return item;
}
