/*
 * Renders one cited reference for a citation, the bibliography or a sort key, and answers the
 * variable lookups made while doing so. Values the item itself holds, such as its numbers and
 * position, come before those of the shared source, which supplies the rest. Citation text, name
 * texts and sort texts are memoised separately. The setters further down drop only the memos their
 * change can affect, so callers set the state first and ask for output afterwards. During a
 * rendering, elements report years and substituted name variables back to the item, and those
 * records stay until they are reset.
 */
#include "ZRFoundation/citations/ZRCSLCitationItem.h"

#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/citations/ZRCSLElement.h"
#include "ZRFoundation/citations/ZRCSLLocale.h"
#include "ZRFoundation/citations/ZRCSLName.h"
#include "ZRFoundation/foundation/StringExtensions.h"

#include <algorithm>
#include <functional>

namespace {

QString positionName(qint32 position)
{
    switch (position) {
    case ZRCSLPositionFirst:
        return QStringLiteral("first");
    case ZRCSLPositionSubsequent:
        return QStringLiteral("subsequent");
    case ZRCSLPositionNearNote:
        return QStringLiteral("near-note");
    case ZRCSLPositionIbid:
        return QStringLiteral("ibid");
    case ZRCSLPositionIbidWithLocator:
        return QStringLiteral("ibid-with-locator");
    default:
        // A position outside the listed ones still gives a text, so the built-in lookup answers
        // with a valid, empty value and the source is not asked for the position.
        return QStringLiteral("");
    }
}

// Keeps the sort context on while a sort key renders, whichever way the
// rendering ends.
class SortContextScope {
public:
    // The item is held by reference and must outlive the scope.
    explicit SortContextScope(ZRCSLCitationItem& item)
        : m_item(item)
    {
        m_item.setSortContext(true);
    }
    // The context is switched off outright, not put back to what it was, so a scope opened inside
    // another would end the context for both.
    ~SortContextScope() { m_item.setSortContext(false); }
    // A copy's destructor would switch the context off while the original scope is still running.
    SortContextScope(const SortContextScope&) = delete;
    SortContextScope& operator=(const SortContextScope&) = delete;

private:
    ZRCSLCitationItem& m_item;
};

} // namespace

// The item shares ownership of the source and only reads it. A null source is accepted: lookups
// then give empty answers, apart from the built-in values.
std::shared_ptr<ZRCSLCitationItem> ZRCSLCitationItem::citationItemWithCitationItemSource(
    std::shared_ptr<const ZRCSLCitationItemSource> source)
{
    auto item = std::make_shared<ZRCSLCitationItem>();
    item->m_source = std::move(source);
    return item;
}

const QStringList& ZRCSLCitationItem::builtInVariableNames()
{
    // The order must match the index constants that builtInValue switches on; a name moved here
    // without its constant would answer with another variable's value.
    static const QStringList names = {CSLCitationNumberVariableName, CSLCitationItemNumberVariableName,
        CSLFirstReferenceNoteNumberVariableName, CSLYearSuffixVariableName, CSLPositionVariableName};
    return names;
}

const QStringList& ZRCSLCitationItem::modifierVariableNames()
{
    // Values that belong to one occurrence of a reference. They are hidden from the value lookups
    // while m_ignoreModifiers is set.
    static const QStringList names = {CSLLocatorVariableName, CSLSuffixVariableName, CSLPrefixVariableName};
    return names;
}

// An invalid result means "not answered here" and sends the callers on to the source. That covers
// unknown keys, for which indexOf gives -1, and also a missing first note or year suffix.
QVariant ZRCSLCitationItem::builtInValue(const QString& key) const
{
    switch (builtInVariableNames().indexOf(key)) {
    case CSLCitationNumberVariableNameIndex:
        return QVariant::fromValue<quint64>(m_citationNumber);
    case CSLCitationItemNumberVariableNameIndex:
        return QVariant::fromValue<quint64>(m_indexInCitation);
    case CSLFirstReferenceNoteNumberVariableNameIndex:
        // A first cite refers back to no note, nor does a cite in the text.
        if (m_position == ZRCSLPositionFirst || m_firstReferenceNoteNumber == 0)
            return {};
        return QVariant::fromValue<quint64>(m_firstReferenceNoteNumber);
    case CSLYearSuffixVariableNameIndex:
        // Zero stands for no suffix; other numbers are turned into lower-case letters.
        if (m_yearSuffixInteger == 0)
            return {};
        return zr::lowercaseCodeWithInteger(qint64(m_yearSuffixInteger));
    case CSLPositionVariableNameIndex:
        return positionName(m_position);
    default:
        return {};
    }
}

QVariant ZRCSLCitationItem::referenceIdentifier() const
{
    return m_source ? m_source->referenceIdentifier() : QVariant();
}

// Made once and then kept, so a later change of the source's identifier does not show. The key
// made up for an item without identifier is built from its address and tells apart only items that
// exist at the same time.
const QString& ZRCSLCitationItem::referenceKey() const
{
    if (!m_knowsReferenceKey) {
        const QVariant identifier = referenceIdentifier();
        if (identifier.isValid() && !identifier.isNull()) {
            m_referenceKey = identifier.toString();
        } else {
            // Occurrences without identifier cannot be told to be the same
            // reference; each is one of its own (a control character keeps
            // the key apart from every real identifier).
            m_referenceKey = QStringLiteral("\u0001%1").arg(quintptr(this), 0, 16);
        }
        m_knowsReferenceKey = true;
    }
    return m_referenceKey;
}

// Looks in a fixed order: the item's own values, then the modifier switch, then the source, and
// last a label made from names and year.
QVariant ZRCSLCitationItem::valueForCSLVariableKey(const QString& key) const
{
    const QVariant builtIn = builtInValue(key);
    if (builtIn.isValid())
        return builtIn;
    if (m_ignoreModifiers && modifierVariableNames().contains(key))
        return {};
    QVariant value = m_source ? m_source->valueForCSLVariableKey(key) : QVariant();
    // The space a writer left around a locator (" 666") is no part of it.
    if (key == CSLLocatorVariableName && value.metaType() == QMetaType::fromType<QString>()) {
        // Only a text is trimmed; a locator of another type passes through as it is. " 666"
        // becomes "666", and a locator of nothing but blanks becomes invalid, as if none had been
        // given.
        const QString locator = value.toString();
        const QString trimmed = locator.trimmed();
        if (trimmed.size() != locator.size())
            value = trimmed.isEmpty() ? QVariant() : QVariant(trimmed);
    }
    // A label supplied by the source wins, even an empty one, since only an invalid value leads
    // here.
    if (!value.isValid() && key == CSLCitationLabelVariableName) {
        const QString label = madeCitationLabel();
        if (!label.isEmpty())
            value = label;
    }
    return value;
}

// Editors step in when there are no authors; with neither there is no label, even if a year is
// known. Two authors Miller and Jones with the year 2005 give "MiJo05".
QString ZRCSLCitationItem::madeCitationLabel() const
{
    if (!m_source)
        return {};
    std::optional<ZRCSLNameSourceList> names = m_source->namesForCSLVariableKey(QStringLiteral("author"));
    if (!names || names->isEmpty())
        names = m_source->namesForCSLVariableKey(QStringLiteral("editor"));
    if (!names || names->isEmpty())
        return {};
    // Letters of each family name: four of one, two of each of two, two and
    // one and one of three, one of each of the first four.
    static const std::vector<std::vector<qsizetype>> letters = {{4}, {2, 2}, {2, 1, 1}, {1, 1, 1, 1}};
    // The list is not empty here, so the index runs from 0 to 3. Five names give min(5, 4) - 1 =
    // 3, the row of four single letters. No row has more entries than there are names, which keeps
    // names->at() below within range.
    const std::vector<qsizetype>& counts = letters[size_t(std::min<qsizetype>(names->size(), 4) - 1)];
    QString label;
    for (size_t i = 0; i < counts.size(); ++i) {
        const std::shared_ptr<const ZRCSLNameSource>& name = names->at(qsizetype(i));
        const QString family = name ? name->valueForCSLNameKey(CSLNameFamilyKey).toString() : QString();
        // A family name shorter than its share gives what it has, and a missing name gives
        // nothing.
        label += family.left(counts[i]);
    }
    // Two digits with a leading zero: 2005 % 100 is 5, written "05". Without a year the label is
    // letters alone.
    if (const std::optional<qint64> year = citationLabelYear())
        label += QStringLiteral("%1").arg(*year % 100, 2, 10, QLatin1Char('0'));
    return label;
}

std::optional<qint64> ZRCSLCitationItem::citationLabelYear() const
{
    if (!m_source)
        return std::nullopt;
    const std::optional<ZRComposedDate> date = dateOfValue(m_source->valueForCSLVariableKey(QStringLiteral("issued")));
    if (!date || date->year() == ZRComposedDate::undefinedComponent)
        return std::nullopt;
    return date->year();
}

// The form goes to the source, whose answer is passed on unchanged: locators are trimmed and
// labels made only in the overload without a form.
QVariant ZRCSLCitationItem::valueForCSLVariableKey(const QString& key, const QString& form) const
{
    const QVariant builtIn = builtInValue(key);
    if (builtIn.isValid())
        return builtIn;
    if (m_ignoreModifiers && modifierVariableNames().contains(key))
        return {};
    return m_source ? m_source->valueForCSLVariableKey(key, form) : QVariant();
}

std::optional<ZRCSLNameSourceList> ZRCSLCitationItem::namesForCSLVariableKey(const QString& key) const
{
    return m_source ? m_source->namesForCSLVariableKey(key) : std::nullopt;
}

// Built-in numbers are written without padding; compareSortTexts compares runs of digits by value,
// so "9" still comes before "10". The modifier switch plays no part here.
QString ZRCSLCitationItem::sortStringForCSLVariableKey(const QString& key) const
{
    const QVariant builtIn = builtInValue(key);
    if (builtIn.isValid())
        return builtIn.toString();
    // Sorts by the same made label that the value lookup would show when the source has none.
    if (key == CSLCitationLabelVariableName && m_source && !m_source->valueForCSLVariableKey(key).isValid())
        return madeCitationLabel();
    return m_source ? m_source->sortStringForCSLVariableKey(key) : QString();
}

bool ZRCSLCitationItem::conformsToCSLPublicationType(const QString& type) const
{
    return m_source && m_source->conformsToCSLPublicationType(type);
}

// Asks through the item's own lookup and reads the answer loosely: true, a number other than zero
// or a text such as "yes" all count. m_ignoreManualSuppression is not looked at here.
bool ZRCSLCitationItem::suppressAuthor() const
{
    return zr::csl::truthValue(valueForCSLVariableKey(QStringLiteral("suppress-author")));
}

bool ZRCSLCitationItem::suppressYear() const
{
    return zr::csl::truthValue(valueForCSLVariableKey(QStringLiteral("suppress-year")));
}

// Asks the source directly, because the item's own lookup hides modifiers while they are ignored.
// setIgnoreModifiers calls this after it has changed the flag and needs the same answer either
// way.
bool ZRCSLCitationItem::hasModifier() const
{
    if (!m_source)
        return false;
    for (const QString& key : {CSLLocatorVariableName, CSLPrefixVariableName, CSLSuffixVariableName}) {
        if (m_source->valueForCSLVariableKey(key).isValid())
            return true;
    }
    return false;
}

// Positions overlap: a cite that is ibid with locator meets "subsequent", "ibid" and
// "ibid-with-locator", while a plain ibid does not meet the last. An unknown position name is
// never met.
bool ZRCSLCitationItem::conformsToCSLPosition(const QString& position) const
{
    if (position == QLatin1String("first"))
        return m_position == ZRCSLPositionFirst;
    if (position == QLatin1String("subsequent"))
        return m_position != ZRCSLPositionFirst;
    if (position == QLatin1String("near-note"))
        return m_position == ZRCSLPositionNearNote;
    if (position == QLatin1String("ibid"))
        return m_position == ZRCSLPositionIbid || m_position == ZRCSLPositionIbidWithLocator;
    if (position == QLatin1String("ibid-with-locator"))
        return m_position == ZRCSLPositionIbidWithLocator;
    return false;
}

// Builds a fresh element tree from the layout and renders it. keepTree is set for citations alone,
// so rendering a bibliography entry leaves the element kept for joining citations untouched.
ZRCSLStyledText ZRCSLCitationItem::outputForLayout(const QString& containerName, bool citationMode, bool keepTree)
{
    const ZRCSLNode* root = m_cslStyle ? m_cslStyle->rootElement() : nullptr;
    const ZRCSLNode* container = root ? root->lastElementForName(containerName) : nullptr;
    const ZRCSLNode* layout = container ? container->lastElementForName(QStringLiteral("layout")) : nullptr;
    if (!layout) {
        // Without a layout there is nothing to join with, so an element from an earlier rendering
        // must not stay behind.
        if (keepTree)
            m_citationCSLElement.reset();
        return {};
    }
    const std::shared_ptr<ZRCSLElement> tree = ZRCSLElement::elementWithXMLElement(layout, this, citationMode);
    // Cleared before each rendering, so that the flag cannot carry over from an earlier one.
    m_yearSuffixShown = false;
    const ZRCSLStyledText output = tree->styledStringOutput();
    if (keepTree) {
        // The formatter joins items through the layout node alone (its
        // affixes, delimiter and formatting); the rendered subtree and the
        // records of its building would only hold memory for every cited
        // item of a run.
        m_citationCSLElement = tree->joiningCopy();
    }
    return output;
}

// The reference points into the memo and holds only until an invalidating call drops it. An empty
// result is memoised too, so a style without citation layout is not searched again on every call.
const ZRCSLStyledText& ZRCSLCitationItem::citationOutput()
{
    if (m_cachedCitationOutput)
        return *m_cachedCitationOutput;
    // The years reported are those of the citation as it renders now.
    resetYearOutputs();
    m_cachedCitationOutput = outputForLayout(QStringLiteral("citation"), true, true);
    // Every cited item of a run keeps its memo: not the room its text grew
    // into while rendering.
    m_cachedCitationOutput->squeeze();
    return *m_cachedCitationOutput;
}

// Not memoised: every call renders anew, and the citation memo stays as it is.
ZRCSLStyledText ZRCSLCitationItem::bibliographyOutput()
{
    return outputForLayout(QStringLiteral("bibliography"), false, false);
}

// Gives the text by which one sort key of the style orders this item. A variable takes precedence
// over a macro. Name variables and macros are rendered and memoised; other variables are looked up
// directly on each call.
QString ZRCSLCitationItem::sortOutputForKeyElement(const ZRCSLNode* keyElement)
{
    if (!keyElement)
        return {};
    const QString variable = keyElement->attributeValue(QStringLiteral("variable"));
    const QString macro = keyElement->attributeValue(QStringLiteral("macro"));
    if (variable.isEmpty() && macro.isEmpty())
        return QStringLiteral("");
    const ZRCSLNode* sort = keyElement->parent();
    const ZRCSLNode* container = sort ? sort->parent() : nullptr;
    // A key belongs to the bibliography only if the parent of its sort element is named so;
    // anything else, a missing parent included, counts as citation.
    const bool citationMode = !(container && container->name() == QLatin1String("bibliography"));

    // A key renders with the options of its citation or bibliography, so the
    // same macro may give a citation sort and the bibliography sort different
    // texts: each keeps its own memo.
    // Keys over the same names that count them differently (names-min,
    // names-use-first, names-use-last) render different texts too.
    QString counts;
    // Only attributes present on the key add to the memo key. For the macro "author" in a citation
    // sort with names-min 3 and names-use-first 1, the key becomes "citation author names-min=3
    // names-use-first=1".
    for (const char* attribute : {"names-min", "names-use-first", "names-use-last"}) {
        const QString name = QLatin1String(attribute);
        if (keyElement->hasAttribute(name))
            counts += u' ' + name + u'=' + keyElement->attributeValue(name);
    }
    auto memoKey = [citationMode, &counts](const QString& name) {
        // One text for every item that renders the key: each item of a
        // sorted bibliography memoises its keys.
        return zr::csl::sharedText(
            (citationMode ? QStringLiteral("citation ") : QStringLiteral("bibliography ")) + name + counts,
            zr::csl::SharedTextKind::Key);
    };
    const SortContextScope scope(*this);
    // Returns the memoised text or renders the key element and stores the result. The search is
    // linear, which suits a memo with one entry per different key.
    auto rendered = [&](SortMemo& memo, const QString& key) {
        const auto cached
            = std::find_if(memo.cbegin(), memo.cend(), [&key](const auto& entry) { return entry.first == key; });
        if (cached != memo.cend())
            return cached->second;
        const std::shared_ptr<ZRCSLElement> tree = ZRCSLElement::elementWithXMLElement(keyElement, this, citationMode);
        QString stored = tree->styledStringOutput().string();
        // A key that renders to nothing gives an empty text that is not null, the same as a key
        // with neither variable nor macro.
        if (stored.isNull())
            stored = QStringLiteral("");
        stored.squeeze();
        memo.emplace_back(key, stored);
        return stored;
    };
    if (!variable.isEmpty()) {
        if (ZRCSLConstants::isNameVariable(variable))
            return rendered(m_sortOutputsForNames, memoKey(variable));
        // Date ranges of one start sort by their ends, after the date alone.
        const QString text = sortStringForCSLVariableKey(variable);
        // The end is asked for with any variable that is not a name; where there is none, the text
        // stays alone. A start without an end is thus the beginning of the text with one, and
        // orders before it.
        const QString end = text.isEmpty() ? QString() : sortStringForCSLVariableKey(zr::csl::dateRangeEndKey(variable));
        return end.isEmpty() ? text : text + u' ' + end;
    }
    return rendered(m_sortOutputsForMacros, memoKey(macro));
}

// The invalidate methods below leave the sort memos alone, so a change that alters sort texts
// shows only after this call. Later requests render and memoise the keys again.
void ZRCSLCitationItem::releaseSortMemos()
{
    // Swapping with an empty temporary gives the memory back, which clear() need not do.
    SortMemo().swap(m_sortOutputsForMacros);
    SortMemo().swap(m_sortOutputsForNames);
}

void ZRCSLCitationItem::invalidateCitationOutputCache()
{
    m_cachedCitationOutput.reset();
}

// The citation text contains the names texts, so it has to go with them; the reverse does not
// hold, and dropping only the citation lets its next rendering find the names memo intact.
void ZRCSLCitationItem::invalidateNamesOutputCache()
{
    m_cachedNamesOutput.clear();
    invalidateCitationOutputCache();
}

// No value means "not rendered yet", whereas an empty text counts as a finished result. A null
// element gets the latter, so the caller has nothing to render for it.
std::optional<ZRCSLStyledText> ZRCSLCitationItem::cachedOutputForNamesElement(const ZRCSLNode* namesElement) const
{
    if (!namesElement)
        return ZRCSLStyledText();
    // The entries are sorted by node address. std::less orders pointers to unrelated objects
    // reliably, which the plain < operator does not promise.
    const auto cached = std::lower_bound(m_cachedNamesOutput.cbegin(), m_cachedNamesOutput.cend(), namesElement,
        [](const auto& entry, const ZRCSLNode* node) { return std::less<const ZRCSLNode*>()(entry.first, node); });
    if (cached == m_cachedNamesOutput.cend() || cached->first != namesElement)
        return std::nullopt;
    return cached->second;
}

// Must search with the same ordering as cachedOutputForNamesElement, or stored texts would not be
// found again.
void ZRCSLCitationItem::setCachedOutput(const ZRCSLStyledText& output, const ZRCSLNode* namesElement)
{
    if (!namesElement)
        return;
    auto cached = std::lower_bound(m_cachedNamesOutput.begin(), m_cachedNamesOutput.end(), namesElement,
        [](const auto& entry, const ZRCSLNode* node) { return std::less<const ZRCSLNode*>()(entry.first, node); });
    if (cached == m_cachedNamesOutput.end() || cached->first != namesElement)
        cached = m_cachedNamesOutput.insert(cached, {namesElement, output});
    else
        cached->second = output;
    cached->second.squeeze();
}

// The texts come in the order of the node addresses, which need not be the order of the names
// elements in the style.
QList<ZRCSLStyledText> ZRCSLCitationItem::allCachedOutputsForNamesElements() const
{
    QList<ZRCSLStyledText> outputs;
    outputs.reserve(qsizetype(m_cachedNamesOutput.size()));
    for (const auto& [node, output] : m_cachedNamesOutput)
        outputs.append(output);
    return outputs;
}

void ZRCSLCitationItem::resetYearOutputs()
{
    m_yearOutputs.clear();
}

// Years are kept in the order they are reported, repeats included; which element reported them is
// not recorded.
void ZRCSLCitationItem::elementDidAddYearOutput(const ZRCSLElement*, qint64 year)
{
    m_yearOutputs.append(year);
}

bool ZRCSLCitationItem::didOutputYear() const
{
    return !m_yearOutputs.isEmpty();
}

// When a rendering put out several years, the last one counts.
std::optional<qint64> ZRCSLCitationItem::yearOutput() const
{
    if (m_yearOutputs.isEmpty())
        return std::nullopt;
    return m_yearOutputs.last();
}

void ZRCSLCitationItem::resetSubstitutedNameVariables()
{
    m_substitutedNameVariables.clear();
}

// Adds to what earlier elements reported. A variable listed twice does no harm, as the list is
// only asked whether it contains a name.
void ZRCSLCitationItem::elementDidAddSubstitutedNameVariables(const ZRCSLElement*, const QStringList& variables)
{
    m_substitutedNameVariables.append(variables);
}

bool ZRCSLCitationItem::nameVariableWasPreviouslySubstituted(const QString& variable) const
{
    return m_substitutedNameVariables.contains(variable);
}

// Answers one name object per source object, so a name rendered again keeps the state it already
// has. New names are appended in the order of their first request.
std::shared_ptr<ZRCSLName> ZRCSLCitationItem::nameFromNameSource(
    const std::shared_ptr<const ZRCSLNameSource>& nameSource)
{
    if (std::shared_ptr<ZRCSLName> existing = existingNameForNameSource(nameSource.get()))
        return existing;
    std::shared_ptr<ZRCSLName> name = ZRCSLName::nameWithNameSource(nameSource, this);
    m_displayedNames.append(name);
    return name;
}

// Compares addresses, not texts: two authors written alike but held in different source objects
// stay two names.
std::shared_ptr<ZRCSLName> ZRCSLCitationItem::existingNameForNameSource(const ZRCSLNameSource* nameSource) const
{
    for (const std::shared_ptr<ZRCSLName>& name : m_displayedNames) {
        if (name->nameSource().get() == nameSource)
            return name;
    }
    return nullptr;
}

// Shows the citation text only if it is memoised, so that describing an item does not set off a
// rendering and change its state.
QString ZRCSLCitationItem::description() const
{
    return QStringLiteral("<ZRCSLCitationItem: 0x%1> %2.%3 '%4'")
        .arg(quintptr(this), 0, 16)
        .arg(m_citationNumber)
        .arg(m_indexInCitation)
        .arg(m_cachedCitationOutput ? m_cachedCitationOutput->string() : QString());
}

// Drops the names texts as well, since they may have been rendered under the other condition; the
// collapse setters below drop the citation text alone.
void ZRCSLCitationItem::setDisambiguateCondition(bool holds)
{
    if (m_disambiguateCondition == holds)
        return;
    m_disambiguateCondition = holds;
    invalidateNamesOutputCache();
}

void ZRCSLCitationItem::setCollapseName(bool collapse)
{
    if (m_collapseName == collapse)
        return;
    m_collapseName = collapse;
    invalidateCitationOutputCache();
}

void ZRCSLCitationItem::setCollapseYear(bool collapse)
{
    if (m_collapseYear == collapse)
        return;
    m_collapseYear = collapse;
    invalidateCitationOutputCache();
}

void ZRCSLCitationItem::setCollapseYearSuffix(bool collapse)
{
    if (m_collapseYearSuffix == collapse)
        return;
    m_collapseYearSuffix = collapse;
    invalidateCitationOutputCache();
}

void ZRCSLCitationItem::setYearSuffixInteger(quint64 suffix)
{
    if (m_yearSuffixInteger == suffix)
        return;
    m_yearSuffixInteger = suffix;
    invalidateCitationOutputCache();
}

// The memos stay when as many names are already held as the new count asks for: with three
// displayed names, a count of 3 keeps them and a count of 4 drops both names and citation texts.
void ZRCSLCitationItem::setCountDisambiguateAddNames(quint64 count)
{
    if (m_countDisambiguateAddNames == count)
        return;
    m_countDisambiguateAddNames = count;
    if (quint64(m_displayedNames.size()) != count)
        invalidateNamesOutputCache();
}

// The flag matters only to items that suppress their author or year; for others the memoised
// citation stays valid.
void ZRCSLCitationItem::setIgnoreManualSuppression(bool ignore)
{
    if (m_ignoreManualSuppression == ignore)
        return;
    m_ignoreManualSuppression = ignore;
    // Without a memo there is nothing to drop, and the source need not be
    // asked (a run sets this on every item before any renders).
    if (m_cachedCitationOutput && (suppressAuthor() || suppressYear()))
        invalidateCitationOutputCache();
}

void ZRCSLCitationItem::setIgnoreModifiers(bool ignore)
{
    if (m_ignoreModifiers == ignore)
        return;
    m_ignoreModifiers = ignore;
    // An item without locator, prefix or suffix renders the same either way and keeps its memo.
    if (m_cachedCitationOutput && hasModifier())
        invalidateCitationOutputCache();
}
