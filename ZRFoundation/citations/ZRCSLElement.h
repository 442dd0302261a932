#pragma once

#include "ZRFoundation/citations/ZRCSLConstants.h"
#include "ZRFoundation/citations/ZRCSLNameSource.h"
#include "ZRFoundation/citations/ZRCSLNode.h"
#include "ZRFoundation/citations/ZRCSLStyledText.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <vector>

class ZRCSLCitationItem;
class ZRCSLElement;
struct ZRCSLAuthorSubstitution;

// A node's children. The list comes from the same pool as its node: every
// rendering builds and frees hundreds of these lists, and from the general
// heap, between the texts that stay for the whole run, they came from ever
// longer free lists the larger the run.
using ZRCSLElementList = std::pmr::vector<std::shared_ptr<ZRCSLElement>>;

// The variable a names node renders in place of "editor" and "translator" when
// the editors are also the translators.
inline const QString CSLEditorTranslatorVariableName = QStringLiteral("editortranslator");

// Indentation of the debug description: entry n is 3 × n spaces.
extern const std::array<QString, 13> ZRCSLElementTabStrings;

// How many elements one tree may grow to. Macros that call each other
// several times over can multiply a small style into millions of nodes; past
// this bound the tree stops growing and the style is reported as faulty.
inline constexpr qsizetype ZRCSLElementMaximumTreeSize = 100000;

// How deep one tree may nest. Every pass over the tree (building, collecting,
// pruning, rendering, freeing) recurses once per level, and a chain of macros,
// each calling the next, nests as deep as the chain is long whatever the size
// bound allows; real styles nest a few dozen levels at most. Past this depth
// the style is reported as faulty and the deeper parts are left out.
inline constexpr int ZRCSLElementMaximumTreeDepth = 300;

// The composed date a date variable's value holds (a composed date or its
// string code); none for any other value.
std::optional<ZRComposedDate> dateOfValue(const QVariant& value);

// One node of the tree through which one cited item renders: a style's
// citation layout, its bibliography layout, or one sort key. The tree is built
// from the style for that item (macros expanded, choose resolved, localized
// dates merged with the locale), the variables of each subtree are collected
// and tested, subtrees without content are pruned, and every node receives its
// inherited options; rendering then walks the tree and appends styled text.
//
// Children are owned by their parent and the root by whoever made it; the
// item outlives its trees. A tree is used by the thread that renders its item.
class ZRCSLElement {
public:
    ZRCSLElement() = default;
    // A node whose children's list takes its room from `resource`.
    explicit ZRCSLElement(std::pmr::memory_resource* resource)
        : m_children(resource)
    { }

    static std::shared_ptr<ZRCSLElement> elementWithXMLElement(
        const ZRCSLNode* xmlElement, ZRCSLCitationItem* citationItem, bool citationMode);

    // The node pool of the calling thread (nodes and their child lists come
    // from a pool per thread that renders): how many blocks it gave out are
    // alive, on any thread, and how many bytes it holds from the heap. Zeros
    // when the thread has no pool.
    struct PoolUsage {
        std::size_t liveBlocks = 0;
        std::size_t heldBytes = 0;
    };
    static PoolUsage poolUsageOfThisThread();
    // The pools alive in the process: one for each thread that has rendered
    // and not ended, and one for each ended thread of which nodes are alive.
    static std::size_t livePoolCount();

    // Root only: preprocesses the tree and renders it.
    ZRCSLStyledText styledStringOutput();
    // Root only: resets the item's substituted names, builds the tree,
    // collects variables, prunes, and collects options.
    void preprocess();

    // Pipeline steps, each recursive over the subtree.
    void build();
    void buildWithXMLChildren(const QList<const ZRCSLNode*>& xmlChildren);
    void buildMacro();
    void buildChoice();
    void buildDate();
    void collectVariables();
    void collectNamesFromAttributeValue(const QString& attributeValue);
    void collectVariablesForNames();
    void inheritVariables();
    void prune();
    void collectOptions();
    void collectOptionsForRoot();
    void applySortKeyNameCounts();
    void collectOptionsForChild();

    // Tree edits; a node that is not a child is left alone (and logged).
    void replaceChildren(std::span<const std::shared_ptr<ZRCSLElement>> children);
    void replaceChildren(std::initializer_list<std::shared_ptr<ZRCSLElement>> children)
    {
        replaceChildren(std::span<const std::shared_ptr<ZRCSLElement>>(children.begin(), children.size()));
    }
    void removeChild(const ZRCSLElement* child);
    void replaceChild(const ZRCSLElement* child, const std::shared_ptr<ZRCSLElement>& element);
    void replaceChildWithChildrenOf(const ZRCSLElement* child, const ZRCSLElement* element);

    // Root only, once it has rendered: a root of its own with what joining
    // items through this one needs (its node, item, options and affixes, and
    // a fault of the style), without children, variables or building
    // records. It comes from the general heap, not from the node pool: an
    // item keeps it for the rest of its run, and nodes kept by every item of a
    // large run would scatter each later tree over the pool's blocks.
    std::shared_ptr<ZRCSLElement> joiningCopy() const;

    bool isRoot() const { return m_parent == nullptr; }
    bool hasContent() const;
    // The item's suppression, in a citation, unless suppression is ignored or
    // a sort key renders.
    bool suppressAuthor() const;
    bool suppressYear() const;
    QString description() const { return descriptionWithIndent(0); }
    QString descriptionWithIndent(int indent) const;
    // Set on the root when the style could not be built as written (a macro
    // that calls itself, a tree past ZRCSLElementMaximumTreeSize or nesting
    // deeper than ZRCSLElementMaximumTreeDepth); the tree
    // then lacks the parts that could not be built. Null for a sound style.
    QString faultDescription() const;

    // Output assembly.
    void appendOutputToString(ZRCSLStyledText& string);
    ZRCSLTextStyles styles() const;
    ZRCSLTextStyles affixStyles() const;
    // The styles this element sets to normal ("normal" font style, weight or
    // variant) inside an element that gives them.
    ZRCSLTextStyles stylesSetBackToNormal() const;
    void appendPrefix(const QString& prefix, ZRCSLStyledText& string) const;
    // Answers how many characters of the suffix were appended.
    qsizetype appendSuffix(const QString& suffix, ZRCSLStyledText& string) const;
    void appendDelimiter(const QString& delimiter, ZRCSLStyledText& string) const;
    // Typewriter quote pairs (and the locale's own) become the locale's outer
    // quotes, those nested in them its inner quotes, alternating.
    void substituteQuotesInStyledString(ZRCSLStyledText& string) const;
    void substituteQuotesInStyledString(ZRCSLStyledText& string, bool outerQuotes, qsizetype startLocation) const;
    // Converts the quote pairs from `startLocation` on and answers the
    // position after the last closing quote it converted (`startLocation`
    // when it converted none).
    qsizetype newLocationAfterSubstitutingQuotesInStyledString(
        ZRCSLStyledText& string, bool outerQuotes, qsizetype startLocation) const;

    // Text, number, label and page rendering.
    void appendTextOrLabelToString(ZRCSLStyledText& string);
    ZRCSLStyledText styledStringForText() const;
    QString stringForNumber() const;
    QString stringForLabel() const;
    // The locale term for this node, its form and number decided here; none
    // when the term is not to be shown.
    std::optional<QString> termWithName(const QString& name) const;
    static bool pageValueIsPlural(const QString& value);
    QString adjustedPageStringWithString(const QString& page) const;
    QString adjustedPageRangeWithString(const QString& range) const;
    // Title case is a rule of English: it changes an item's text when the
    // item's language is English, or, when the item names none, under an
    // English locale; terms and a style's own values always.
    bool titleCaseApplies() const;
    void applyTextCaseToStyledString(ZRCSLStyledText& string) const;
    QString stringByApplyingTextCaseToString(const QString& text) const;
    void applyStripPeriodsToStyledString(ZRCSLStyledText& string) const;
    QString stringByApplyingStripPeriodsToString(const QString& text) const;

    // Names and dates.
    void appendNamesToString(ZRCSLStyledText& string);
    // Sent to a name node: renders one name of the list.
    void appendName(const std::shared_ptr<const ZRCSLNameSource>& source, ZRCSLStyledText& string);
    // Whether a term rendered after `string` starts its sentence: it opens a
    // note's citation, or follows a cite prefix that ends a sentence ("This
    // has been said. Ibid.").
    bool termStartsSentence(const ZRCSLStyledText& string);
    // Puts the bibliography's subsequent-author-substitute in place of the
    // names this node rendered from `start` on, where they repeat the entry
    // before.
    void substituteRepeatedAuthors(ZRCSLAuthorSubstitution& substitution, ZRCSLStyledText& string, qsizetype start) const;
    // The names of a name variable ("editortranslator": the editors).
    std::optional<ZRCSLNameSourceList> namesForVariable(const QString& variable) const;
    // Whether the item's editors and translators are the same people, in the
    // same order.
    bool editorsAreTranslators() const;
    void appendDateToString(ZRCSLStyledText& string);
    // How a date part renders within a date range: the end date's value,
    // without its prefix or suffix (where the range delimiter joins), without
    // the year suffix (which follows the range's last year).
    enum DatePartFlag { DatePartRangeEnd = 1, DatePartNoPrefix = 2, DatePartNoSuffix = 4, DatePartNoYearSuffix = 8 };
    void appendDatePartToString(ZRCSLStyledText& string, int flags = 0);

    const ZRCSLNode* xmlElement() const { return m_xmlElement; }
    ZRCSLElement* parent() const { return m_parent; }
    const ZRCSLElementList& children() const { return m_children; }
    bool citationMode() const { return m_citationMode; }
    ZRCSLCitationItem* citationItem() const { return m_citationItem; }
    void setCitationItem(ZRCSLCitationItem* item) { m_citationItem = item; }
    const ZRCSLOptions& options() const { return m_options; }
    void setOptions(const ZRCSLOptions& options)
    {
        m_options = options;
        m_styles.reset();
    }
    const QStringList& collectedVariables() const { return m_collectedVariables; }
    void setCollectedVariables(const QStringList& variables) { m_collectedVariables = variables; }
    const QStringList& effectiveVariables() const { return m_effectiveVariables; }

private:
    struct BuildState {
        QStringList macroChain;
        qsizetype nodeCount = 0;
        // Levels below the root of the children being built.
        int depth = 0;
        QString fault;
        // Where the cite's own prefix ends in the rendered text, -1 before.
        qsizetype citePrefixEnd = -1;
        // Within a substitute's choice being collected: each name variable
        // it renders is used up at once, so the choice renders it once.
        int substituteDepth = 0;
    };

    using Kind = ZRCSLNode::Kind;
    Kind kind() const { return m_xmlElement ? m_xmlElement->kind() : Kind::Other; }
    QString attribute(const QString& attributeName) const;
    bool hasAttribute(const QString& attributeName) const;
    ZRCSLElement* root();
    BuildState& buildState();
    void reportFault(const QString& fault);
    bool conditionHolds(const ZRCSLNode* branch) const;
    bool isCitationRootLayout() const;
    void setXMLElement(std::shared_ptr<const ZRCSLNode> ownedElement);

    const ZRCSLNode* m_xmlElement = nullptr;
    // Elements made for this node alone (a localized date's merged copy, the
    // name element of a sort key).
    std::shared_ptr<const ZRCSLNode> m_ownedXMLElement;
    ZRCSLElement* m_parent = nullptr;
    ZRCSLElementList m_children;
    bool m_citationMode = false;
    // Renders in the place of a names node, by that node's substitute.
    bool m_standsForNames = false;
    ZRCSLCitationItem* m_citationItem = nullptr;
    ZRCSLOptions m_options;
    // The styles of the options, worked out on first use.
    mutable std::optional<ZRCSLTextStyles> m_styles;
    QStringList m_collectedVariables;
    QStringList m_effectiveVariables;
    std::unique_ptr<BuildState> m_buildState;
};

// Orders two items by the keys of a cs:sort element: -1, 0 or 1. Items whose
// key text is empty sort last in both directions; equal keys keep the order
// within the citation (a citation's sort) or of first citation.
int CitationItemSort(ZRCSLCitationItem& item, ZRCSLCitationItem& other, const ZRCSLNode* sortElement);
// Its parts, so that a sort renders each item's key texts once instead of at
// every comparison: the texts of an item for the cs:key elements, the
// comparison of two items' texts (0 when all keys are equal), and the order
// that equal keys keep.
// A key's text with its folded form (zr::csl::sortFoldedText), made once per
// item and key.
struct CSLSortKeyText {
    QString text;
    QString folded;
};
QList<CSLSortKeyText> CitationItemSortKeyTexts(ZRCSLCitationItem& item, const QList<const ZRCSLNode*>& keys);
// Each cs:key's direction, in order: true where it sorts descending.
QList<bool> CitationItemSortKeysDescending(const QList<const ZRCSLNode*>& keys);
int CitationItemSortKeyComparison(
    const QList<CSLSortKeyText>& texts, const QList<CSLSortKeyText>& otherTexts, const QList<const ZRCSLNode*>& keys);
// The same comparison with each key's direction given (true: descending), for
// key texts made outside a formatter run; a text a list lacks counts as empty.
int CitationItemSortKeyComparison(
    const QList<CSLSortKeyText>& texts, const QList<CSLSortKeyText>& otherTexts, const QList<bool>& descending);
// The same over texts held in one run for many items, the texts of each
// item's keys in a row.
int CitationItemSortKeyComparison(
    std::span<const CSLSortKeyText> texts, std::span<const CSLSortKeyText> otherTexts, const QList<bool>& descending);
int CitationItemSortTieBreak(
    const ZRCSLCitationItem& item, const ZRCSLCitationItem& other, const ZRCSLNode* sortElement);
