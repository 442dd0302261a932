#pragma once

#include "ZRFoundation/citations/ZRCSLCitationItemSource.h"
#include "ZRFoundation/citations/ZRCSLConstants.h"
#include "ZRFoundation/citations/ZRCSLDocument.h"
#include "ZRFoundation/citations/ZRCSLStyledText.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class ZRCSLElement;
class ZRCSLLocale;
class ZRCSLName;

// The processor's own variables, answered by the item before its source.
inline const QString CSLCitationNumberVariableName = QStringLiteral("citation-number");
inline const QString CSLCitationItemNumberVariableName = QStringLiteral("citation-item-number");
inline const QString CSLFirstReferenceNoteNumberVariableName = QStringLiteral("first-reference-note-number");
inline const QString CSLYearSuffixVariableName = QStringLiteral("year-suffix");
inline const QString CSLPositionVariableName = QStringLiteral("position");
inline const QString CSLCitationLabelVariableName = QStringLiteral("citation-label");
// Their places in `builtInVariableNames()`.
inline constexpr qsizetype CSLCitationNumberVariableNameIndex = 0;
inline constexpr qsizetype CSLCitationItemNumberVariableNameIndex = 1;
inline constexpr qsizetype CSLFirstReferenceNoteNumberVariableNameIndex = 2;
inline constexpr qsizetype CSLYearSuffixVariableNameIndex = 3;
inline constexpr qsizetype CSLPositionVariableNameIndex = 4;

// The modifiers a cite carries besides its reference.
inline const QString CSLLocatorVariableName = QStringLiteral("locator");
inline const QString CSLSuffixVariableName = QStringLiteral("suffix");
inline const QString CSLPrefixVariableName = QStringLiteral("prefix");

// CSL positions of a cite.
inline constexpr qint32 ZRCSLPositionFirst = 0;
inline constexpr qint32 ZRCSLPositionSubsequent = 1;
inline constexpr qint32 ZRCSLPositionNearNote = 2;
inline constexpr qint32 ZRCSLPositionIbid = 3;
inline constexpr qint32 ZRCSLPositionIbidWithLocator = 4;

// The bibliography's "subsequent-author-substitute" while one entry renders:
// what the entry before showed in its first names node, and what this entry
// shows there. The formatter hands it to each entry in turn; the first names
// node that renders something (or what its substitute put in its place)
// fills it and, where the rule says so, puts the substitute in place of names
// that repeat those of the entry before.
struct ZRCSLAuthorSubstitution {
    QString substitute;
    // "complete-all", "complete-each", "partial-each" or "partial-first".
    QString rule;
    // Of the entry before; none when it showed no names.
    std::optional<QStringList> previousNames;
    QString previousText;
    // Of this entry, filled while it renders.
    bool done = false;
    bool recording = false;
    QStringList names;
    QString text;
    // Where each name stands in the text being rendered, and the span of the
    // lists (names, "and" and et-al, without labels).
    std::vector<std::pair<qsizetype, qsizetype>> nameRanges;
    qsizetype listStart = -1;
    qsizetype listEnd = -1;
};

// One cited occurrence of a reference during one formatter run: the state the
// CSL rules need (position, numbers, year suffix, collapse and disambiguation
// flags), the processor's own variables, and memos of the rendered outputs
// that the disambiguation and collapsing passes ask for again and again.
// Every other variable is passed to the wrapped source.
//
// An item, its element trees and its names are used by one thread at a time.
class ZRCSLCitationItem : public ZRCSLCitationItemSource {
public:
    static std::shared_ptr<ZRCSLCitationItem> citationItemWithCitationItemSource(
        std::shared_ptr<const ZRCSLCitationItemSource> source);

    // The five built-in variables, in the order of their indexes.
    static const QStringList& builtInVariableNames();
    // "locator", "suffix", "prefix".
    static const QStringList& modifierVariableNames();

    QVariant referenceIdentifier() const override;
    // The key under which a formatter numbers and groups the item's
    // reference (ZRCSLFormatter::referenceKeyForItem), worked out on first
    // use: every pass of a run over its items asks for it, and the
    // identifier of a source stays the same while it is cited.
    const QString& referenceKey() const;
    // "citation-label" is the reference's own label, or one made by the
    // trigraph "Aaaa00:AaAa00:AaAA00:AAAA00" of the authors' (or editors')
    // family names and the issued year.
    QVariant valueForCSLVariableKey(const QString& key) const override;
    QVariant valueForCSLVariableKey(const QString& key, const QString& form) const override;
    std::optional<ZRCSLNameSourceList> namesForCSLVariableKey(const QString& key) const override;
    QString sortStringForCSLVariableKey(const QString& key) const override;
    bool conformsToCSLPublicationType(const QString& type) const override;
    // The year of the reference a citation label stands for (a year suffix
    // follows the label); none without an issued year.
    std::optional<qint64> citationLabelYear() const;

    // The truth values of "suppress-author" and "suppress-year".
    bool suppressAuthor() const;
    bool suppressYear() const;
    // Whether the source has a locator, prefix or suffix (whatever
    // `ignoreModifiers` says).
    bool hasModifier() const;
    // "first", "subsequent", "near-note", "ibid", "ibid-with-locator".
    bool conformsToCSLPosition(const QString& position) const;

    // The item rendered through the style's citation layout (memoised) or
    // bibliography layout (made anew each time); empty without such a layout.
    const ZRCSLStyledText& citationOutput();
    ZRCSLStyledText bibliographyOutput();
    // The item's text for a cs:key of a cs:sort: the rendered names or macro
    // (memoised by variable or macro name), or the sort string of any other
    // variable; empty for a key without either.
    QString sortOutputForKeyElement(const ZRCSLNode* keyElement);

    // Drops the memoised sort key texts (a sort that has read them keeps
    // its own copies); later keys are rendered anew.
    void releaseSortMemos();
    void invalidateCitationOutputCache();
    // Forgets every names output and then the citation output.
    void invalidateNamesOutputCache();
    // The memo of a cs:names element; none when there is none; empty text for
    // no element.
    std::optional<ZRCSLStyledText> cachedOutputForNamesElement(const ZRCSLNode* namesElement) const;
    void setCachedOutput(const ZRCSLStyledText& output, const ZRCSLNode* namesElement);
    QList<ZRCSLStyledText> allCachedOutputsForNamesElements() const;

    // Reports of the element tree while it renders.
    void resetYearOutputs();
    void elementDidAddYearOutput(const ZRCSLElement* element, qint64 year);
    bool didOutputYear() const;
    std::optional<qint64> yearOutput() const;
    // The variables a names node's substitute rendered in the author's
    // place (names and any other), which the rest of the output leaves out.
    void resetSubstitutedNameVariables();
    void elementDidAddSubstitutedNameVariables(const ZRCSLElement* element, const QStringList& variables);
    bool nameVariableWasPreviouslySubstituted(const QString& variable) const;
    // The item's one name object for that very source (compared by identity),
    // made on first use.
    std::shared_ptr<ZRCSLName> nameFromNameSource(const std::shared_ptr<const ZRCSLNameSource>& nameSource);
    // The name object of that very source when this item has rendered it;
    // none otherwise (nothing is made).
    std::shared_ptr<ZRCSLName> existingNameForNameSource(const ZRCSLNameSource* nameSource) const;
    const QList<std::shared_ptr<ZRCSLName>>& displayedNames() const { return m_displayedNames; }

    QString description() const;

    // Fields. The setters of collapseName, collapseYear, collapseYearSuffix,
    // yearSuffixInteger, ignoreManualSuppression, ignoreModifiers and
    // countDisambiguateAddNames drop the memos their change makes stale.
    const std::shared_ptr<const ZRCSLCitationItemSource>& citationItemSource() const { return m_source; }
    qint32 position() const { return m_position; }
    void setPosition(qint32 position) { m_position = position; }
    quint64 citationNumber() const { return m_citationNumber; }
    void setCitationNumber(quint64 number) { m_citationNumber = number; }
    quint64 indexInCitation() const { return m_indexInCitation; }
    void setIndexInCitation(quint64 index) { m_indexInCitation = index; }
    quint64 firstReferenceNoteNumber() const { return m_firstReferenceNoteNumber; }
    void setFirstReferenceNoteNumber(quint64 number) { m_firstReferenceNoteNumber = number; }
    const std::shared_ptr<const ZRCSLDocument>& cslStyle() const { return m_cslStyle; }
    void setCslStyle(std::shared_ptr<const ZRCSLDocument> style) { m_cslStyle = std::move(style); }
    const std::shared_ptr<const ZRCSLLocale>& cslLocale() const { return m_cslLocale; }
    void setCslLocale(std::shared_ptr<const ZRCSLLocale> locale) { m_cslLocale = std::move(locale); }
    const ZRCSLOptions& citationOptions() const { return m_citationOptions; }
    void setCitationOptions(const ZRCSLOptions& options) { m_citationOptions = options; }
    const ZRCSLOptions& bibliographyOptions() const { return m_bibliographyOptions; }
    void setBibliographyOptions(const ZRCSLOptions& options) { m_bibliographyOptions = options; }
    bool sortContext() const { return m_sortContext; }
    void setSortContext(bool sortContext) { m_sortContext = sortContext; }
    const std::shared_ptr<ZRCSLElement>& citationCSLElement() const { return m_citationCSLElement; }
    const std::optional<ZRCSLStyledText>& cachedCitationOutput() const { return m_cachedCitationOutput; }
    void setCachedCitationOutput(std::optional<ZRCSLStyledText> output) { m_cachedCitationOutput = std::move(output); }
    const QList<qint64>& yearOutputs() const { return m_yearOutputs; }
    // The year suffix goes after the first year a layout renders ("2018a"),
    // not after every later date of the same entry.
    bool yearSuffixShown() const { return m_yearSuffixShown; }
    void setYearSuffixShown(bool shown) { m_yearSuffixShown = shown; }
    const QStringList& substitutedNameVariables() const { return m_substitutedNameVariables; }
    // The memoised sort texts: memo key (mode and macro or name variable) and
    // text, a few per item.
    using SortMemo = std::vector<std::pair<QString, QString>>;
    const SortMemo& sortOutputsForMacros() const { return m_sortOutputsForMacros; }
    const SortMemo& sortOutputsForNames() const { return m_sortOutputsForNames; }
    // Set by the formatter around the rendering of one bibliography entry.
    ZRCSLAuthorSubstitution* authorSubstitution() const { return m_authorSubstitution; }
    void setAuthorSubstitution(ZRCSLAuthorSubstitution* substitution) { m_authorSubstitution = substitution; }
    bool shouldInsertTabAfterFirstField() const { return m_shouldInsertTabAfterFirstField; }
    void setShouldInsertTabAfterFirstField(bool insert) { m_shouldInsertTabAfterFirstField = insert; }
    bool collapseCitationNumber() const { return m_collapseCitationNumber; }
    void setCollapseCitationNumber(bool collapse) { m_collapseCitationNumber = collapse; }
    bool collapseName() const { return m_collapseName; }
    void setCollapseName(bool collapse);
    bool collapseYear() const { return m_collapseYear; }
    // The year's text is left out of the rendering, so this too drops the
    // citation memo.
    void setCollapseYear(bool collapse);
    bool collapseYearSuffix() const { return m_collapseYearSuffix; }
    void setCollapseYearSuffix(bool collapse);
    quint64 yearSuffixInteger() const { return m_yearSuffixInteger; }
    void setYearSuffixInteger(quint64 suffix);
    quint64 countDisambiguateAddNames() const { return m_countDisambiguateAddNames; }
    void setCountDisambiguateAddNames(quint64 count);
    quint64 countDisambiguateByCite() const { return m_countDisambiguateByCite; }
    void setCountDisambiguateByCite(quint64 count) { m_countDisambiguateByCite = count; }
    bool yearSuffixRenderedExplicitely() const { return m_yearSuffixRenderedExplicitely; }
    void setYearSuffixRenderedExplicitely(bool rendered) { m_yearSuffixRenderedExplicitely = rendered; }
    // The "disambiguate" condition holds for the item: its cites stayed alike
    // after names and given names were tried. Setting it drops the memo.
    bool disambiguateCondition() const { return m_disambiguateCondition; }
    void setDisambiguateCondition(bool holds);
    bool ignoreManualSuppression() const { return m_ignoreManualSuppression; }
    void setIgnoreManualSuppression(bool ignore);
    bool ignoreModifiers() const { return m_ignoreModifiers; }
    void setIgnoreModifiers(bool ignore);

private:
    QVariant builtInValue(const QString& key) const;
    QString madeCitationLabel() const;
    ZRCSLStyledText outputForLayout(const QString& containerName, bool citationMode, bool keepTree);

    std::shared_ptr<const ZRCSLCitationItemSource> m_source;
    mutable QString m_referenceKey;
    qint32 m_position = ZRCSLPositionFirst;
    quint64 m_citationNumber = 0;
    quint64 m_indexInCitation = 0;
    quint64 m_firstReferenceNoteNumber = 0;
    std::shared_ptr<const ZRCSLDocument> m_cslStyle;
    std::shared_ptr<const ZRCSLLocale> m_cslLocale;
    ZRCSLOptions m_citationOptions;
    ZRCSLOptions m_bibliographyOptions;
    std::shared_ptr<ZRCSLElement> m_citationCSLElement;
    std::optional<ZRCSLStyledText> m_cachedCitationOutput;
    QList<qint64> m_yearOutputs;
    // Small maps per item: a QHash holds room for dozens of entries from its
    // first one, which over a library of items costs more than the outputs.
    // The names memos, one or two for most styles, are a list ordered by node,
    // which holds them in one block instead of a tree node each.
    std::vector<std::pair<const ZRCSLNode*, ZRCSLStyledText>> m_cachedNamesOutput;
    QStringList m_substitutedNameVariables;
    QList<std::shared_ptr<ZRCSLName>> m_displayedNames;
    // In one block each, not a tree node per text: every item of a sorted
    // bibliography keeps them.
    SortMemo m_sortOutputsForMacros;
    SortMemo m_sortOutputsForNames;
    ZRCSLAuthorSubstitution* m_authorSubstitution = nullptr;
    quint64 m_yearSuffixInteger = 0;
    quint64 m_countDisambiguateAddNames = 0;
    quint64 m_countDisambiguateByCite = 0;
    // The flags together, where they share one word.
    bool m_shouldInsertTabAfterFirstField = false;
    bool m_collapseCitationNumber = false;
    bool m_collapseName = false;
    bool m_collapseYear = false;
    bool m_collapseYearSuffix = false;
    bool m_yearSuffixRenderedExplicitely = false;
    bool m_ignoreManualSuppression = false;
    bool m_ignoreModifiers = false;
    bool m_disambiguateCondition = false;
    bool m_sortContext = false;
    bool m_yearSuffixShown = false;
    mutable bool m_knowsReferenceKey = false;
};
