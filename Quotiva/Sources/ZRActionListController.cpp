#include "Quotiva/Sources/ZRActionListController.h"

#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/citations/styles/ZRPublicationStyle.h"
#include "ZRFoundation/manuscripts/engine/ZRAppHandler.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <QStandardPaths>

namespace {

bool isNoteFormat(quint32 format)
{
    return format == 22 || format == 23;
}

} // namespace

ZRActionListController::ZRActionListController(ZRListEnvironment environment)
    : m_environment(std::move(environment))
{
    m_actionItems = {spacerItem(), copyToClipboardItem(), quicklookItem(), showInTomelyItem()};
}

const std::shared_ptr<ZRSpacerItem>& ZRActionListController::spacerItem()
{
    if (!m_spacerItem)
        m_spacerItem = ZRSpacerItem::spacerItem();
    return m_spacerItem;
}

const std::shared_ptr<ZRActionItem>& ZRActionListController::documentNotSavedItem()
{
    if (!m_documentNotSavedItem) {
        m_documentNotSavedItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Cannot Insert Citation"),
            m_appHandler ? ZRHandlerApplicationPath(*m_appHandler) : QString(), QStringLiteral("badge_warning"), {},
            ZRQuotivaListText("you need to save your document first"));
        m_documentNotSavedItem->setSelectable(false);
    }
    return m_documentNotSavedItem;
}

const std::shared_ptr<ZRActionItem>& ZRActionListController::unsupportedVersionItem()
{
    if (!m_unsupportedVersionItem) {
        m_unsupportedVersionItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Cannot Insert Citation"),
            m_appHandler ? ZRHandlerApplicationPath(*m_appHandler) : QString(), QStringLiteral("badge_warning"), {},
            ZRQuotivaListText("this version of your word processor is not supported"));
        m_unsupportedVersionItem->setSelectable(false);
    }
    return m_unsupportedVersionItem;
}

const std::shared_ptr<ZRActionItem>& ZRActionListController::insertReferenceItem()
{
    if (!m_insertReferenceItem)
        m_insertReferenceItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Insert Formatted Reference"), {},
            QStringLiteral("badge_reference"), QByteArrayLiteral("insertReference:"));
    return m_insertReferenceItem;
}

const std::shared_ptr<ZRActionItem>& ZRActionListController::insertCitekeyItem()
{
    if (!m_insertCitekeyItem)
        m_insertCitekeyItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Insert Citekey"), {}, QStringLiteral("badge_citation"),
            QByteArrayLiteral("insertCitekey:"));
    return m_insertCitekeyItem;
}

const std::shared_ptr<ZRActionItem>& ZRActionListController::insertCitationItem()
{
    if (!m_insertCitationItem)
        m_insertCitationItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Insert Citation"), {}, QStringLiteral("badge_citation"),
            QByteArrayLiteral("insertCitation:"));
    return m_insertCitationItem;
}

const std::shared_ptr<ZRActionItem>& ZRActionListController::insertCitenoteItem()
{
    if (!m_insertCitenoteItem)
        m_insertCitenoteItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Insert Footnote"),
            m_appHandler ? ZRHandlerApplicationPath(*m_appHandler) : QString(), QStringLiteral("badge_citation"),
            QByteArrayLiteral("insertFootnote:"), ZRQuotivaListText("press the alt/option key to insert an endnote"));
    return m_insertCitenoteItem;
}

const std::shared_ptr<ZRActionItem>& ZRActionListController::continueItem()
{
    if (!m_continueItem) {
        m_continueItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Search Another Publication"), QStringLiteral("magnifying_glass_100"),
            {}, QByteArrayLiteral("searchMorePublications:"), ZRQuotivaListText("or just start typing"));
        m_continueItem->setAnimateDoubleAction(false);
    }
    return m_continueItem;
}

const std::shared_ptr<ZRActionItem>& ZRActionListController::quicklookItem()
{
    if (!m_quicklookItem)
        m_quicklookItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("QuickLook"), QStringLiteral("quicklook_icon_100"), {},
            QByteArrayLiteral("toggleQuickLook:"));
    return m_quicklookItem;
}

const std::shared_ptr<ZRActionItem>& ZRActionListController::copyToClipboardItem()
{
    if (!m_copyToClipboardItem)
        m_copyToClipboardItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Copy to Clipboard"), QStringLiteral("gear_icon_100"), {},
            QByteArrayLiteral("copyCitation:"));
    return m_copyToClipboardItem;
}

const std::shared_ptr<ZRActionItem>& ZRActionListController::showInFinderItem()
{
    if (!m_showInFinderItem) {
        m_showInFinderItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Show in file manager"), QString(), {},
            QByteArrayLiteral("showInFinder:"));
        m_showInFinderItem->setAnimateDoubleAction(false);
    }
    return m_showInFinderItem;
}

const std::shared_ptr<ZRActionItem>& ZRActionListController::showInTomelyItem()
{
    if (!m_showInTomelyItem) {
        m_showInTomelyItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Show in Tomely"), QStringLiteral("tomely_icon_100"), {},
            QByteArrayLiteral("showInTomely:"));
        m_showInTomelyItem->setAnimateDoubleAction(false);
    }
    return m_showInTomelyItem;
}

const std::shared_ptr<ZRActionItem>& ZRActionListController::selectStyleItem()
{
    if (!m_selectStyleItem) {
        m_selectStyleItem = ZRActionItem::actionItemWithMessage(ZRQuotivaListText("Select Style"), QStringLiteral("manuscripts_icon_100"), {},
            QByteArrayLiteral("selectCitationStyle:"));
        m_selectStyleItem->setAnimateDoubleAction(false);
        m_selectStyleItem->setDisclosable(true);
    }
    return m_selectStyleItem;
}

void ZRActionListController::reloadData()
{
    const std::shared_ptr<ZRAppHandler> handler = m_appHandler;
    if (!handler) {
        m_actionItems = {spacerItem(), continueItem(), quicklookItem(), copyToClipboardItem(), showInTomelyItem()};
        return;
    }
    const ItemList before = m_actionItems;
    QList<std::shared_ptr<ZRActionItem>> warnings;
    ItemList rows{spacerItem()};
    const std::optional<ZRApplicationInfo> app = handler->appDictionary();
    const QString appPath = app ? app->path : QString();
    // 2.
    if (app && m_environment.isFileManager(*app)) {
        const QString entry = QStandardPaths::locate(
            QStandardPaths::ApplicationsLocation, app->desktopEntryIdentifier + QStringLiteral(".desktop"));
        showInFinderItem()->setActionImageName(entry.isEmpty() ? app->path : entry);
        rows.append(showInFinderItem());
    }
    // 3. (Formatting is asked in step 12.)
    const bool references = handler->supportsInsertionOfFormattedReferences();
    const bool citations = handler->supportsInsertionOfCitations();
    const bool info = handler->supportsQueryOfManuscriptInfo();
    const bool metadata = handler->supportsInsertionOfMetadata();
    // 4.
    const bool saved = handler->manuscript() || handler->supportsUnsavedDocuments();
    if (!saved) {
        rows.append(documentNotSavedItem());
        warnings.append(documentNotSavedItem());
    }
    // 5. The generic classes stand for versions no subclass knows; the
    // subclasses of a version are never unsupported.
    const QString className = ZRHandlerClassName(*handler);
    if (className == QLatin1String("ZRMWHandler") || className == QLatin1String("ZRPGHandler")) {
        unsupportedVersionItem()->setExtraMessageString(className == QLatin1String("ZRMWHandler")
                                                            ? ZRQuotivaListText("this version of Microsoft Word is not supported")
                                                            : ZRQuotivaListText("this version of Pages is not supported"));
        rows.append(unsupportedVersionItem());
        warnings.append(unsupportedVersionItem());
        rows.append(copyToClipboardItem());
    } else if (info && saved) {
        // 6.
        const quint32 format = handler->manuscriptCitekeyFormat();
        if (!(metadata && isNoteFormat(format))) {
            insertCitationItem()->setExtraMessageString(
                m_multiplePublications ? ZRQuotivaListText("the citation will include several publications") : QString());
            insertCitationItem()->setActionImageName(appPath);
            rows.append(insertCitationItem());
        }
        const auto& note = insertCitenoteItem();
        if (metadata && format == 1) {
            if (m_environment.isOptionKeyDown()) {
                note->setMessageString(ZRQuotivaListText("Insert Endnote"));
                note->setExtraMessageString(ZRQuotivaListText("release the alt/option key to insert a footnote"));
                note->setDoubleAction(QByteArrayLiteral("insertEndnote:"));
            } else {
                note->setMessageString(ZRQuotivaListText("Insert Footnote"));
                note->setExtraMessageString(ZRQuotivaListText("press the alt/option key to insert an endnote"));
                note->setDoubleAction(QByteArrayLiteral("insertFootnote:"));
            }
            rows.append(note);
        } else if (metadata && format == 22) {
            note->setMessageString(ZRQuotivaListText("Insert Footnote"));
            note->setExtraMessageString({});
            note->setDoubleAction(QByteArrayLiteral("insertFootnote:"));
            rows.append(note);
        } else if (metadata && format == 23) {
            note->setMessageString(ZRQuotivaListText("Insert Endnote"));
            note->setExtraMessageString({});
            note->setDoubleAction(QByteArrayLiteral("insertEndnote:"));
            rows.append(note);
        }
    } else if (citations && saved) {
        // 7. The second line of a citation row is not set here: the
        // several-publications hint stays true for any handler.
        insertCitationItem()->setExtraMessageString(
            m_multiplePublications ? ZRQuotivaListText("the citation will include several publications") : QString());
        const auto& row = metadata ? insertCitationItem() : insertCitekeyItem();
        row->setActionImageName(appPath);
        rows.append(row);
        if (references) {
            insertReferenceItem()->setActionImageName(appPath);
            rows.append(insertReferenceItem());
        }
    } else if (references && saved) {
        // 8.
        if (m_environment.metadataBool(ZRQuotivaAppEnableCustomCitekeyKey)) {
            insertCitekeyItem()->setActionImageName(appPath);
            rows.append(insertCitekeyItem());
        }
        insertReferenceItem()->setActionImageName(appPath);
        rows.append(insertReferenceItem());
        rows.append(copyToClipboardItem());
    } else {
        rows.append(copyToClipboardItem());
    }
    // 9.
    for (const std::shared_ptr<ZRQListItem>& offered : {std::shared_ptr<ZRQListItem>(insertCitationItem()),
             std::shared_ptr<ZRQListItem>(insertCitekeyItem()), std::shared_ptr<ZRQListItem>(insertReferenceItem()),
             std::shared_ptr<ZRQListItem>(copyToClipboardItem()), std::shared_ptr<ZRQListItem>(insertCitenoteItem())}) {
        if (rows.contains(offered)) {
            rows.append(continueItem());
            break;
        }
    }
    // 10.
    rows.append(quicklookItem());
    // 11.
    if (app && m_environment.isHost(*app))
        rows.insert(1, showInTomelyItem());
    else
        rows.append(showInTomelyItem());
    // 12. Handlers that format manuscripts offer the style in the document
    // action list.
    if (handler->manuscript() && !handler->supportsFormattingOfManuscript()) {
        const auto style = handler->manuscriptStyle();
        selectStyleItem()->setExtraMessageString(style ? style->title() : QString());
        rows.append(selectStyleItem());
    }
    // 13.
    m_actionItems = rows;
    ZRListController::reloadData();
    requestAttentionForNewRows(before, rows, warnings);
}

qsizetype ZRActionListController::numberOfRowsInListView(ZRListView&)
{
    return m_actionItems.size();
}

ZRListViewRow ZRActionListController::listViewItemAtIndex(ZRListView&, qsizetype index)
{
    if (index < 0 || index >= m_actionItems.size())
        return {};
    return m_actionItems.at(index);
}
