#pragma once

#include "ZRFoundation/citations/ZRCSLCitationItem.h"
#include "ZRFoundation/citations/ZRCSLConstants.h"
#include "ZRFoundation/citations/ZRCSLDocument.h"
#include "ZRFoundation/citations/ZRCSLParagraphStyle.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class ZRCSLLocale;

// One run of the CSL processor over a fixed list of citations (those of one
// manuscript, or one ad-hoc citation). Every cited occurrence is wrapped in a
// ZRCSLCitationItem; the run numbers the cited references, gives every cite
// its position, and answers the styled text of each citation and of the
// bibliography, running the style's sorting, disambiguation and collapsing
// around the items' own rendering.
//
// Every decision the style controls is read from the parent style document
// (the independent style holding the layouts); the style's own document only
// gives the default locale.
//
// Deliberate differences from CSL 1.0: no cite is ever "near-note"; an ibid
// cite is one whose reference is that of the cite processed just before it,
// across citations; collapsing only joins neighbouring cites; ranges are
// joined with "-"; "subsequent-author-substitute" is not applied; the
// "disambiguate" condition never holds.
//
// A formatter is used by one thread at a time and takes no locks.
class ZRCSLFormatter {
public:
    using ItemList = QList<std::shared_ptr<ZRCSLCitationItem>>;
    using SourceList = QList<std::shared_ptr<const ZRCSLCitationItemSource>>;

    // Made through the class operations below.
    ZRCSLFormatter() = default;

    static std::shared_ptr<ZRCSLFormatter> formatterWithCitations(const QList<SourceList>& citations,
        std::shared_ptr<const ZRCSLDocument> style, std::shared_ptr<const ZRCSLDocument> parentStyle);
    // The same with the note number of each citation (0 for a citation in the
    // text): citations of one note count as one for ibid, citations in the
    // text and in notes are followed apart, and a reference's first note
    // number is that of its first note. Without a number for every citation,
    // each citation is a note of its own, numbered from 1.
    static std::shared_ptr<ZRCSLFormatter> formatterWithCitations(const QList<SourceList>& citations,
        const QList<quint64>& noteNumbers, std::shared_ptr<const ZRCSLDocument> style,
        std::shared_ptr<const ZRCSLDocument> parentStyle);
    // A formatter over one citation holding these items.
    static std::shared_ptr<ZRCSLFormatter> formatterWithCitationItems(const SourceList& items,
        std::shared_ptr<const ZRCSLDocument> style, std::shared_ptr<const ZRCSLDocument> parentStyle);

    // The text of a citation; `index` must be below the number of citations.
    ZRMutableStyledString citationStringForCitationIndex(qsizetype index);
    // The text of citation 0.
    ZRMutableStyledString citationString();
    // The entries joined by line feeds. With `withParagraphStyle` the entries
    // get their second-field tab and `bibliographyParagraphStyle()` the
    // paragraph settings of the style; without, the paragraph style is the
    // default one.
    ZRMutableStyledString bibliographyStringWithParagraphStyle(bool withParagraphStyle);
    ZRMutableStyledString bibliographyString();
    // The paragraph settings of the last bibliography asked for.
    const ZRCSLParagraphStyle& bibliographyParagraphStyle() const { return m_paragraphStyle; }

    bool supportsBibliography() const;
    const ZRCSLOptions& inheritableCitationOptions() const { return m_citationOptions; }
    const ZRCSLOptions& inheritableBibliographyOptions() const { return m_bibliographyOptions; }

    // Sorting (each once) and collapsing.
    void sortCitationAtIndex(qsizetype index);
    void sortBibliography();
    void applyCollapseOptionsForCitationIndex(qsizetype index);
    void applyCollapseCitationNumberForCitationIndex(qsizetype index);
    void applyCollapseYearForCitationIndex(qsizetype index);
    void applyCollapseYearSuffixForCitationIndex(qsizetype index);
    void applyCollapseYearSuffixRangedForCitationIndex(qsizetype index);

    // Grouping.
    void populateCitationItemOutputCache();
    void populateCitationItemsByReferenceDictionary();
    ItemList allCitationItems() const;
    // Plain citation text -> the items rendering it, in the given order.
    QHash<QString, ItemList> itemsByOutputForItems(const ItemList& items);
    // The first item of each reference, in order.
    static ItemList itemsWithDistinctReferencesForItems(const ItemList& items);
    // The key under which an item's reference is numbered and grouped: the
    // identifier as text (numbers and texts alike); an item without
    // identifier is a reference of its own.
    static const QString& referenceKeyForItem(const ZRCSLCitationItem& item);

    // Disambiguation: the entry runs once per formatter.
    void applyDisambiguateOptions();
    void applyDisambiguateAddGiven();
    void applyDisambiguateAddGivenGlobal();
    void applyDisambiguateAddGivenByCite();
    void applyDisambiguateAddNames();
    bool doneAfterAddingMoreNames();
    void applyDisambiguateAddYearSuffix();
    // Turns the "disambiguate" condition on for the references whose cites
    // still render alike.
    void applyDisambiguateCondition();

    // Fields.
    const QList<ItemList>& citations() const { return m_citations; }
    const ItemList& bibliography() const { return m_bibliography; }
    const std::shared_ptr<const ZRCSLDocument>& cslStyle() const { return m_cslStyle; }
    const std::shared_ptr<const ZRCSLDocument>& parentStyle() const { return m_parentStyle; }
    const std::shared_ptr<const ZRCSLLocale>& cslLocale() const { return m_locale; }
    const QSet<qsizetype>& sortedCitationIndexes() const { return m_sortedCitationIndexes; }
    bool didApplyDisambiguation() const { return m_didApplyDisambiguation; }
    const QString& givenDisambiguationRule() const { return m_givenDisambiguationRule; }
    const std::optional<QHash<QString, ItemList>>& citationItemsByReference() const
    {
        return m_citationItemsByReference;
    }

private:
    // The position of a cite of a reference cited before: ibid (with
    // locator) or subsequent. `follows` says whether the cite before it
    // may be pointed back to.
    static qint32 ibidPosition(const ZRCSLCitationItem* previous, const ZRCSLCitationItem& item, bool follows);
    // Cites are grouped by their names when the style asks for a cite-group
    // delimiter or collapses years.
    bool groupsCites() const;
    void groupCitationAtIndex(qsizetype index);
    // The names a cite renders, when it renders one names node.
    static QString citeGroupNamesText(ZRCSLCitationItem& item);
    const ZRCSLNode* styleRoot() const;
    const ZRCSLNode* citationElement() const;
    const ZRCSLNode* bibliographyElement() const;
    void finishText(ZRCSLStyledText& text, const ZRCSLCitationItem* lastItem) const;
    // Disjoint groups of items linked by a shared output text or reference,
    // in the order they are formed.
    QList<ItemList> clusters();
    qsizetype countOutputGroups(const ItemList& items);
    // Which items show which name texts and surnames during one round of
    // adding names (ZRCSLFormatterDisambiguation.cpp).
    class ShownNames;
    // The global given-name pass over the texts shown for the names of
    // `cluster` (all texts without one). With `shown`, only the items it
    // lists for those texts and their surnames are looked at.
    void addGivenNamesGlobally(const ItemList* cluster, ShownNames* shown = nullptr);
    bool hasAmbiguousGroup(const ItemList& items);

    QList<ItemList> m_citations;
    ItemList m_bibliography;
    std::shared_ptr<const ZRCSLDocument> m_cslStyle;
    std::shared_ptr<const ZRCSLDocument> m_parentStyle;
    std::shared_ptr<const ZRCSLLocale> m_locale;
    QSet<qsizetype> m_sortedCitationIndexes;
    bool m_bibliographyIsSorted = false;
    bool m_didApplyDisambiguation = false;
    // Null when given names are not added.
    QString m_givenDisambiguationRule;
    // Cites whose names were all tried without telling them apart: their
    // added names were taken back, and they are not tried again.
    QSet<const ZRCSLCitationItem*> m_namesTriedInVain;
    std::optional<QHash<QString, ItemList>> m_citationItemsByReference;
    ZRCSLOptions m_citationOptions;
    ZRCSLOptions m_bibliographyOptions;
    ZRCSLParagraphStyle m_paragraphStyle;
};
