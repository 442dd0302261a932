/*
 * Supplies the rows, default selection and status text of two lists about citations that could not
 * be matched. The first shows either the publications missing from the library or the unresolved
 * citekeys, depending on what the application handler supports; the second shows the candidate
 * publications and the actions for a single citekey. In both, reloadData turns the current state
 * of the handler into items, and the list view then asks for the row count and for rows by index,
 * with a spacer at index 0. Fixed rows are created on first use and kept, so a reload rewrites
 * their texts instead of replacing them.
 */
#include "Quotiva/Sources/ZRProblemListController.h"

#include "Quotiva/Sources/ZRListEnvironment.h"
#include "ZRFoundation/manuscripts/citationxml/ZRCitationPartialXML.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/ui/ZRImageStore.h"

#include <QFileInfo>

// --- ZRCitekeyItem

ZRCitekeyItem::ZRCitekeyItem(QString citekey, std::shared_ptr<ZRPublication> manuscript)
    : m_citekey(std::move(citekey))
    , m_manuscript(std::move(manuscript))
{
    setDoubleAction(QByteArrayLiteral("doubleClickCitekeyItem:"));
    setSelectable(true);
    setDisclosable(true);
    setAnimateDoubleAction(false);
    setActionImageName(QStringLiteral("manuscript_warning"));
    // A citekey counts as unresolved until a reload finds it bound or ignored.
    setActive(false);
    // The icon name that remains comes from here, as updateText replaces the one set above with
    // the one for the inactive state.
    updateText();
}

std::shared_ptr<ZRCitekeyItem> ZRCitekeyItem::citekeyItemWithCitekey(
    const QString& citekey, const std::shared_ptr<ZRPublication>& manuscript)
{
    return std::make_shared<ZRCitekeyItem>(citekey, manuscript);
}

QImage ZRCitekeyItem::image() const
{
    return zr::ui::namedImage(QStringLiteral("manuscript_warning"));
}

void ZRCitekeyItem::selectionOrActivityDidChange()
{
    // The message and icon depend on the active flag, and reloadData changes only that flag, so
    // they are chosen anew here.
    updateText();
}

void ZRCitekeyItem::updateText()
{
    if (!isActive()) {
        setMessageString(ZRQuotivaListText("Warning: Unknown Publication for \"%@\"", {m_citekey}));
        setActionImageName(QStringLiteral("warning_small"));
        return;
    }
    // A binding wins over an ignore: a citekey in both sets reads "Resolved", and only one that is
    // ignored and not bound reads "Ignored". Without a manuscript both tests are false, and an
    // active item reads "Resolved".
    const bool bound = m_manuscript && zr::citationxml::manuscriptCitekeys(*m_manuscript).contains(m_citekey);
    const bool ignored = m_manuscript && zr::citationxml::manuscriptIgnoredCitekeys(*m_manuscript).contains(m_citekey);
    setMessageString(!bound && ignored ? ZRQuotivaListText("Ignored: \"%@\"", {m_citekey})
                                       : ZRQuotivaListText("Resolved: \"%@\"", {m_citekey}));
    setActionImageName(QStringLiteral("warning_resolved"));
}

// --- ZRProblemListController

ZRProblemListController::ZRProblemListController() = default;

const std::shared_ptr<ZRSpacerItem>& ZRProblemListController::spacerItem()
{
    if (!m_spacerItem)
        m_spacerItem = ZRSpacerItem::spacerItem();
    return m_spacerItem;
}

const std::shared_ptr<ZRSpacerItem>& ZRProblemListController::separatorItem()
{
    if (!m_separatorItem)
        m_separatorItem = ZRSpacerItem::separatorItem();
    return m_separatorItem;
}

const std::shared_ptr<ZRActionItem>& ZRProblemListController::addMissingPublicationsItem()
{
    // The texts given here are starting values; reloadData rewrites them to match how many
    // publications have been added.
    if (!m_addMissingPublicationsItem) {
        m_addMissingPublicationsItem = ZRActionItem::actionItemWithMessage(
            ZRQuotivaListText("Add all the Missing Publications to your Library"), QStringLiteral("tomely_icon_100"), {});
        m_addMissingPublicationsItem->setExtraMessageString(
            ZRQuotivaListText("or double-click on publications listed below"));
        m_addMissingPublicationsItem->setDoubleAction(QByteArrayLiteral("addMissingPublications:"));
        m_addMissingPublicationsItem->setAnimateDoubleAction(true);
    }
    return m_addMissingPublicationsItem;
}

const std::shared_ptr<ZRMessageItem>& ZRProblemListController::backItem()
{
    if (!m_backItem) {
        m_backItem = ZRMessageItem::messageItemWithMessageString(ZRQuotivaListText("Back"));
        m_backItem->setDoubleAction(QByteArrayLiteral("moveLeft:"));
        m_backItem->setAnimateDoubleAction(true);
        m_backItem->setBackable(true);
        m_backItem->setSelectable(true);
    }
    return m_backItem;
}

bool ZRProblemListController::missingPublicationsMode() const
{
    // Without a handler this is false, so code that runs in this mode may use m_appHandler without
    // testing it again.
    return m_appHandler && m_appHandler->supportsInsertionOfMetadata();
}

void ZRProblemListController::reloadData()
{
    if (missingPublicationsMode()) {
        // 1.1.
        const auto missing = m_appHandler->missingPublications();
        QList<std::shared_ptr<ZRPublication>> shown;
        for (const auto& item : m_publicationItems)
            shown.append(item->representedPublication());
        // The lists are compared by order and by pointer, not by content. While the same
        // publication objects come back, the existing items are kept, so a row selected in the
        // view still refers to a live item of this list.
        if (shown != missing) {
            m_publicationItems.clear();
            for (const auto& publication : missing) {
                if (auto item = ZRPublicationItem::publicationItemForPublication(publication)) {
                    item->setDisclosable(false);
                    m_publicationItems.append(item);
                }
            }
        }
        // 1.2.
        qsizetype active = 0;
        for (const auto& item : m_publicationItems) {
            // A publication that is still a search result is not in the library yet. statusString
            // makes the same test, so the ticked rows and the counted ones agree.
            const bool added = !item->representedPublication()->searchresult();
            item->setActive(added);
            active += added ? 1 : 0;
        }
        // 1.3-1.4.
        m_actionItems = {backItem(), addMissingPublicationsItem(), separatorItem()};
        // With three missing publications of which two were added, active is 2 and the offer to
        // add them stays. An empty list also passes, as 0 equals 0.
        if (active == m_publicationItems.size()) {
            addMissingPublicationsItem()->setMessageString(ZRQuotivaListText("All Missing Publications Added"));
            addMissingPublicationsItem()->setExtraMessageString({});
        } else {
            // The item is reused, so the offer has to be written back in case an earlier reload
            // left the "All Missing Publications Added" text on it.
            addMissingPublicationsItem()->setMessageString(
                ZRQuotivaListText("Add all the Missing Publications to your Library"));
            addMissingPublicationsItem()->setExtraMessageString(
                ZRQuotivaListText("or double-click on publications listed below"));
        }
    } else if (m_appHandler) {
        // 2.1.
        const QStringList unresolved = m_appHandler->unresolvedCitekeys();
        QStringList shown;
        for (const auto& item : m_citekeyItems)
            shown.append(item->citekey());
        // Citekeys are compared by value and order. New items, which start inactive, are made only
        // when the list differs; the loop below then marks the solved ones.
        if (shown != unresolved) {
            m_citekeyItems.clear();
            for (const QString& key : unresolved)
                m_citekeyItems.append(ZRCitekeyItem::citekeyItemWithCitekey(key, m_appHandler->manuscript()));
        }
        // 2.2.
        const QVariantMap bound = m_appHandler->resolvedCitekeysDictionary();
        const QStringList ignored = m_appHandler->ignoredCitekeys();
        for (const auto& item : m_citekeyItems) {
            // Ignoring a citekey settles it just as binding it does; statusString counts by the
            // same rule.
            if (bound.contains(item->citekey()) || ignored.contains(item->citekey()))
                item->setActive(true);
        }
        m_actionItems = {backItem()};
    } else {
        m_actionItems = {backItem()};
    }
    // Comes last, when the action and content items that rows() joins are complete.
    ZRListController::reloadData();
}

QList<std::shared_ptr<ZRQListItem>> ZRProblemListController::rows() const
{
    // This method is const and so cannot call the creating spacerItem(); until that item exists, a
    // temporary spacer takes its place, which keeps the row count right.
    QList<std::shared_ptr<ZRQListItem>> all{m_spacerItem ? m_spacerItem : ZRSpacerItem::spacerItem()};
    all.append(m_actionItems);
    if (missingPublicationsMode()) {
        for (const auto& item : m_publicationItems)
            all.append(item);
    } else {
        for (const auto& item : m_citekeyItems)
            all.append(item);
    }
    return all;
}

void ZRProblemListController::selectDefaultItem()
{
    if (missingPublicationsMode()) {
        // Once as many publications are resolved as were missing, nothing is left to add and
        // "Back" is the sensible default; otherwise Return should find the row that adds them all.
        const bool all = m_appHandler->resolvedPublications().size() == m_appHandler->missingPublications().size();
        // Both branches are converted to the common base pointer, because the two item types
        // differ and the conditional needs one type.
        listView()->selectItem(all ? std::shared_ptr<ZRQListItem>(backItem())
                                   : std::shared_ptr<ZRQListItem>(addMissingPublicationsItem()));
        return;
    }
    // The first citekey still unresolved is selected, so after one is settled the next selection
    // moves on to the following problem; with none left it falls to "Back".
    for (const auto& item : m_citekeyItems) {
        if (!item->isActive()) {
            listView()->selectItem(item);
            return;
        }
    }
    listView()->selectItem(backItem());
}

QString ZRProblemListController::statusString() const
{
    if (missingPublicationsMode()) {
        qsizetype added = 0;
        qsizetype missing = 0;
        // Each publication lands in exactly one of the two counters. With three listed and one
        // added, the text becomes "1 publication added, 2 more missing from your library".
        for (const auto& publication : m_appHandler->missingPublications())
            (publication->searchresult() ? missing : added) += 1;
        const QString a = QString::number(added);
        const QString m = QString::number(missing);
        // The singular form covers 0 as well as 1 here.
        if (added == 0)
            return missing <= 1 ? ZRQuotivaListText("%ld publication missing from your library", {m})
                                : ZRQuotivaListText("%ld publications missing from your library", {m});
        if (added == 1)
            return missing == 0 ? ZRQuotivaListText("%ld publication added to your library", {a})
                                : ZRQuotivaListText("%ld publication added, %ld more missing from your library", {a, m});
        return missing == 0 ? ZRQuotivaListText("%ld publications added to your library", {a})
                            : ZRQuotivaListText("%ld publications added, %ld more missing from your library", {a, m});
    }
    // The handler may be absent; the title, bindings and ignored keys then fall back to empty
    // values, and the text is still built.
    const auto manuscript = m_appHandler ? m_appHandler->manuscript() : nullptr;
    const QString name = ZRQuotivaDocumentName(manuscript ? manuscript->title() : QString(), QString());
    const QVariantMap bound = m_appHandler ? m_appHandler->resolvedCitekeysDictionary() : QVariantMap();
    const QStringList ignored = m_appHandler ? m_appHandler->ignoredCitekeys() : QStringList();
    const qsizetype n = m_citekeyItems.size();
    qsizetype solved = 0;
    // The items date from the last reload, while bindings and ignored keys were just fetched, so
    // the solved count can be ahead of the rows' own marks. With three items, one bound and one
    // ignored, the result is "2 of 3 problems resolved".
    for (const auto& item : m_citekeyItems) {
        if (bound.contains(item->citekey()) || ignored.contains(item->citekey()))
            ++solved;
    }
    const QString count = QString::number(n);
    if (solved > 0)
        return n < 2 ? ZRQuotivaListText("%ld of %ld problem resolved in %@", {QString::number(solved), count, name})
                     : ZRQuotivaListText("%ld of %ld problems resolved in %@", {QString::number(solved), count, name});
    return n < 2 ? ZRQuotivaListText("%ld problem in %@", {count, name})
                 : ZRQuotivaListText("%ld problems in %@", {count, name});
}

qsizetype ZRProblemListController::numberOfRowsInListView(ZRListView&)
{
    return rows().size();
}

ZRListViewRow ZRProblemListController::listViewItemAtIndex(ZRListView&, qsizetype index)
{
    // The kept spacer is returned directly, so the view gets the same object for row 0 on each
    // call, even if rows() would have made a temporary one.
    if (index == 0)
        return spacerItem();
    const auto all = rows();
    // An index outside the list gives an empty row instead of reaching past the end.
    if (index < 0 || index >= all.size())
        return {};
    return all.at(index);
}

// --- ZRCitekeyActionListController

ZRCitekeyActionListController::ZRCitekeyActionListController(CandidateSource candidates)
    : m_candidates(std::move(candidates))
{
}

const std::shared_ptr<ZRSpacerItem>& ZRCitekeyActionListController::spacerItem()
{
    if (!m_spacerItem)
        m_spacerItem = ZRSpacerItem::spacerItem();
    return m_spacerItem;
}

const std::shared_ptr<ZRActionItem>& ZRCitekeyActionListController::toggleCitekeyResultsItem()
{
    if (!m_toggleCitekeyResultsItem) {
        m_toggleCitekeyResultsItem = ZRActionItem::actionItemWithMessage(
            ZRQuotivaListText("Show More Results"), QStringLiteral("manuscripts_icon_100"), {});
        m_toggleCitekeyResultsItem->setDoubleAction(QByteArrayLiteral("toggleCitekeyResults:"));
    }
    return m_toggleCitekeyResultsItem;
}

const std::shared_ptr<ZRActionItem>& ZRCitekeyActionListController::ignoreCitekeyItem()
{
    if (!m_ignoreCitekeyItem) {
        m_ignoreCitekeyItem = ZRActionItem::actionItemWithMessage(
            ZRQuotivaListText("Ignore"), QStringLiteral("manuscripts_icon_100"), {});
        m_ignoreCitekeyItem->setDoubleAction(QByteArrayLiteral("ignoreCitekey:"));
    }
    return m_ignoreCitekeyItem;
}

const std::shared_ptr<ZRActionItem>& ZRCitekeyActionListController::showCitekeyItem()
{
    if (!m_showCitekeyItem) {
        // The application's path is read when the item is first made; reloadData later refreshes
        // the message and the action image, but not this argument.
        m_showCitekeyItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Show in Manuscript"),
            m_appHandler ? ZRHandlerApplicationPath(*m_appHandler) : QString(), QStringLiteral("badge_show"));
        m_showCitekeyItem->setDoubleAction(QByteArrayLiteral("showCitekey:"));
    }
    return m_showCitekeyItem;
}

void ZRCitekeyActionListController::toggleCitekeyResults(QObject*)
{
    m_showAllCitekeyResults = !m_showAllCitekeyResults;
    // The rows are rebuilt before the notification goes out, so whoever reacts to it finds the new
    // count and items.
    reloadData();
    postListContentDidChangeNotification();
}

QHash<QByteArray, ZRActionResponder::Handler> ZRCitekeyActionListController::actionTable() const
{
    // The table is asked for through a const method, but its handler changes the controller, hence
    // the cast. The handler holds a plain pointer and must not be called after the controller is
    // gone.
    auto* self = const_cast<ZRCitekeyActionListController*>(this);
    return {{QByteArrayLiteral("toggleCitekeyResults:"), [self](QObject* sender) { self->toggleCitekeyResults(sender); }}};
}

void ZRCitekeyActionListController::reloadData()
{
    // 6.1.
    if (m_citekey.isNull()) {
        // A null citekey means that none is set: both lists are emptied and only the spacer row
        // remains.
        m_publicationItems.clear();
        m_actionItems.clear();
        ZRListController::reloadData();
        return;
    }
    // 6.2.
    quint64 primary = 0;
    // A candidate source given to the constructor takes precedence over the shared controller.
    // Either one returns the matches and writes the number of leading, more relevant ones into
    // primary; with neither, the list is empty and primary stays 0.
    std::optional<PublicationList> found;
    if (m_candidates)
        found = m_candidates(m_citekey, &primary);
    else if (const auto controller = ZRPublicationsController::sharedPublicationsController())
        found = controller->publicationsWithUniversalCitekey(m_citekey, &primary);
    const PublicationList candidates = found.value_or(PublicationList());
    const qsizetype count = candidates.size();
    // 6.3.
    qsizetype shown = m_showAllCitekeyResults ? count : qsizetype(primary);
    // No primary results means there is nothing to fold away, so all are shown. With 10
    // candidates, a primary of 3 shows 3, or 10 when unfolded, and a primary of 0 shows 10.
    if (shown == 0)
        shown = count;
    // Keeps the loop below inside the list if primary exceeds the number of candidates: 12 against
    // 10 gives 10.
    shown = std::min(shown, count);
    // 6.4.
    const QString binding
        = m_appHandler ? m_appHandler->resolvedCitekeysDictionary().value(m_citekey).toString() : QString();
    // 6.5.
    m_publicationItems.clear();
    for (qsizetype i = 0; i < shown; ++i) {
        const auto& candidate = candidates.at(i);
        if (auto item = ZRPublicationItem::publicationItemForPublication(candidate)) {
            item->setDisclosable(false);
            // The test for an empty binding keeps a candidate without a uuid from being marked as
            // the bound one when there is no binding.
            item->setActive(!binding.isEmpty() && candidate->uuid() == binding);
            m_publicationItems.append(item);
        }
    }
    // 6.6.
    m_actionItems.clear();
    // The toggle appears only if primary really splits the list. With 10 candidates and a primary
    // of 3 it offers 7 more; at 0, or at 10 and above, no result is hidden and the row is left
    // out.
    if (primary > 0 && qsizetype(primary) < count) {
        const QString hidden = QString::number(count - qsizetype(primary));
        toggleCitekeyResultsItem()->setMessageString(m_showAllCitekeyResults
                                                         ? ZRQuotivaListText("Hide the %lu Less Relevant Results", {hidden})
                                                         : ZRQuotivaListText("Show %lu More Results", {hidden}));
        m_actionItems.append(toggleCitekeyResultsItem());
    }
    // A bound citekey has no use for being ignored, so this row is offered only without a binding.
    // It is marked active when the citekey is already ignored.
    if (binding.isEmpty()) {
        ignoreCitekeyItem()->setMessageString(ZRQuotivaListText("Ignore \"%@\"", {m_citekey}));
        ignoreCitekeyItem()->setActive(m_appHandler && m_appHandler->ignoredCitekeys().contains(m_citekey));
        m_actionItems.append(ignoreCitekeyItem());
    }
    // Without a handler or a known application, the name and image path are empty, but the row is
    // still added.
    const auto app = m_appHandler ? m_appHandler->appDictionary() : std::nullopt;
    const QString appName = app ? QFileInfo(app->path).fileName() : QString();
    showCitekeyItem()->setMessageString(ZRQuotivaListText("Show \"%@\" in %@", {m_citekey, appName}));
    showCitekeyItem()->setActionImageName(app ? app->path : QString());
    m_actionItems.append(showCitekeyItem());
    // 6.7.
    ZRListController::reloadData();
}

QString ZRCitekeyActionListController::statusString() const
{
    // Counts the publications on show, not all candidates, so the number changes when the less
    // relevant results are unfolded.
    const qsizetype n = m_publicationItems.size();
    const QString text = n == 0 ? ZRQuotivaListText("No result")
                         : n == 1 ? ZRQuotivaListText("1 result")
                                  : ZRQuotivaListText("%ld results", {QString::number(n)});
    if (m_citekey.isEmpty())
        return text;
    return ZRQuotivaListText("%@ for \"%@\"", {text, m_citekey});
}

qsizetype ZRCitekeyActionListController::numberOfRowsInListView(ZRListView&)
{
    // The extra one is the spacer; this sum must match the index arithmetic in
    // listViewItemAtIndex.
    return m_publicationItems.size() + m_actionItems.size() + 1;
}

ZRListViewRow ZRCitekeyActionListController::listViewItemAtIndex(ZRListView&, qsizetype index)
{
    if (index == 0)
        return spacerItem();
    if (index >= 1 && index <= m_publicationItems.size())
        return m_publicationItems.at(index - 1);
    // Actions follow the spacer and the publications. With 3 publications and 2 actions, rows 1 to
    // 3 are publications, and row 4 gives 4 - 1 - 3 = 0, the first action. A negative index stays
    // negative here and is turned away by the next test.
    const qsizetype action = index - 1 - m_publicationItems.size();
    if (action >= 0 && action < m_actionItems.size())
        return m_actionItems.at(action);
    return {};
}
