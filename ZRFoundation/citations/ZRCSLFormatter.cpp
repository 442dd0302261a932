#include "ZRFoundation/citations/ZRCSLFormatter.h"

#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/citations/ZRCSLElement.h"
#include "ZRFoundation/citations/ZRCSLLocale.h"

#include <algorithm>

namespace {

const QString citationName = QStringLiteral("citation");
const QString bibliographyName = QStringLiteral("bibliography");
const QString layoutName = QStringLiteral("layout");
const QString sortName = QStringLiteral("sort");

// The closing quote after which punctuation moves inside, and what moves.
constexpr char16_t closingQuote = u'\u201D';
constexpr char16_t openingQuote = u'\u201C';
constexpr char16_t closingInnerQuote = u'\u2019';
constexpr char16_t openingInnerQuote = u'\u2018';
bool isMovablePunctuation(QChar c)
{
    // Only commas and periods: a semicolon, colon, question or exclamation
    // mark after a quotation belongs to the sentence around it.
    return c == u',' || c == u'.';
}

// The letters a superscript character stands for ("ª" a, "ᵉ" e, "™" TM);
// null for any other character. Most carry their letters in Unicode's
// decomposition; a few modifier letters have none and are named here.
QString superscriptBase(QChar c)
{
    if (c.unicode() < 0x00AA)
        return {};
    if (c.decompositionTag() == QChar::Super)
        return c.decomposition();
    switch (c.unicode()) {
    case 0x02C0: return QStringLiteral("\u0294"); // ˀ
    case 0x02C1: return QStringLiteral("\u0295"); // ˁ
    case 0x06E5: return QStringLiteral("\u0648"); // small waw
    case 0x06E6: return QStringLiteral("\u064A"); // small yeh
    case 0x1D54: return QStringLiteral("\u1D16"); // top half o
    case 0x1D55: return QStringLiteral("\u1D17"); // bottom half o
    case 0x1D59: return QStringLiteral("\u1D1D"); // sideways u
    case 0x1D5C: return QStringLiteral("\u1D25"); // ain
    default: return {};
    }
}

// Superscript characters are set as their letters in superscript, so that
// they take the text's font like any other superscript ("1ʳᵉ" is "1" and a
// superscript "re").
void setSuperscriptCharactersAsSuperscript(ZRCSLStyledText& text)
{
    for (qsizetype i = 0; i < text.length(); ++i) {
        const QString base = superscriptBase(text.string().at(i));
        if (base.isEmpty())
            continue;
        ZRCSLTextStyles styles(text.stylesAtIndex(i));
        styles.insert(ZRSuperscriptStyleName);
        text.replace(i, 1, base);
        text.setStyles(styles, i, base.size());
        i += base.size() - 1;
    }
}

// Guillemets hold their text at a narrow no-break space ("«\u202FAnonyme\u202F»"),
// as French typography sets them: a breaking space inside them becomes that
// space, so that no line begins or ends inside the marks. The no-break space
// a locale's own quotes carry stays as the locale writes it.
void setSpacesInsideGuillemets(ZRCSLStyledText& text)
{
    const QString& characters = text.string();
    if (!characters.contains(u'\u00AB') && !characters.contains(u'\u00BB'))
        return;
    for (qsizetype i = 0; i + 1 < characters.size(); ++i) {
        if (characters.at(i) == u'\u00AB' && characters.at(i + 1) == u' ')
            text.setCharacter(i + 1, QChar(0x202F));
        else if (characters.at(i + 1) == u'\u00BB' && characters.at(i) == u' ')
            text.setCharacter(i, QChar(0x202F));
    }
}

// The plain text of a cite's own prefix or suffix (which may carry markup).
QString citeAffix(const ZRCSLCitationItem& item, const QString& key)
{
    const ZRCSLCitationItemSource* source = item.citationItemSource().get();
    const QString value = source ? source->valueForCSLVariableKey(key).toString() : QString();
    return value.contains(u'<') ? ZRCSLStyledText::fromHTML(value).string() : value;
}

ZRCSLOptions optionsOf(const ZRCSLNode* root, const ZRCSLNode* container)
{
    const QStringList nameOptions = ZRCSLConstants::inheritableNameElementOptionNames();
    ZRCSLOptions options = ZRCSLConstants::optionsWithNames(nameOptions, root);
    options.insert(ZRCSLConstants::optionsWithNames(nameOptions, container));
    options.insert(ZRCSLConstants::optionsWithNames(ZRCSLConstants::globalOptionNames(), root));
    return options;
}

// Sorts by CitationItemSort, with each item's key texts rendered once. The
// texts of all items wait for the comparisons in one list, each item's keys in
// a row, rather than in a list of each item's own.
void sortItems(ZRCSLFormatter::ItemList& items, const ZRCSLNode* sortElement)
{
    const QList<const ZRCSLNode*> keys = sortElement->elementsForName(QStringLiteral("key"));
    const QList<bool> descending = CitationItemSortKeysDescending(keys);
    const size_t keyCount = size_t(keys.size());
    std::vector<CSLSortKeyText> texts;
    texts.reserve(size_t(items.size()) * keyCount);
    for (const std::shared_ptr<ZRCSLCitationItem>& item : std::as_const(items)) {
        for (CSLSortKeyText& text : CitationItemSortKeyTexts(*item, keys)) {
            // Folding may leave out characters: the folded text keeps only
            // the room it needs while the sort lasts.
            text.folded.squeeze();
            texts.push_back(std::move(text));
        }
        // Each list is sorted once: the item's memo would hold a second
        // reference to these texts for as long as the formatter lives, the
        // largest part of a long bibliography's memory after its output.
        item->releaseSortMemos();
    }
    struct Keyed {
        std::shared_ptr<ZRCSLCitationItem> item;
        size_t firstText = 0;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keyed.push_back({items.at(i), size_t(i) * keyCount});
    auto textsOf = [&texts, keyCount](const Keyed& keyedItem) {
        return std::span<const CSLSortKeyText>(texts.data() + keyedItem.firstText, keyCount);
    };
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        const int result = CitationItemSortKeyComparison(textsOf(a), textsOf(b), descending);
        return (result != 0 ? result : CitationItemSortTieBreak(*a.item, *b.item, sortElement)) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        items[qsizetype(i)] = std::move(keyed[i].item);
}

} // namespace

// MARK: Making

std::shared_ptr<ZRCSLFormatter> ZRCSLFormatter::formatterWithCitations(const QList<SourceList>& citations,
    std::shared_ptr<const ZRCSLDocument> style, std::shared_ptr<const ZRCSLDocument> parentStyle)
{
    return formatterWithCitations(citations, {}, std::move(style), std::move(parentStyle));
}

std::shared_ptr<ZRCSLFormatter> ZRCSLFormatter::formatterWithCitations(const QList<SourceList>& citations,
    const QList<quint64>& noteNumbers, std::shared_ptr<const ZRCSLDocument> style,
    std::shared_ptr<const ZRCSLDocument> parentStyle)
{
    const bool withNotes = noteNumbers.size() == citations.size();
    auto formatter = std::make_shared<ZRCSLFormatter>();
    formatter->m_cslStyle = std::move(style);
    formatter->m_parentStyle = parentStyle ? std::move(parentStyle) : formatter->m_cslStyle;
    formatter->m_locale = ZRCSLLocale::localeWithCSLStyle(formatter->m_cslStyle, formatter->m_parentStyle);
    const ZRCSLNode* root = formatter->styleRoot();
    formatter->m_citationOptions = optionsOf(root, formatter->citationElement());
    formatter->m_bibliographyOptions = optionsOf(root, formatter->bibliographyElement());

    QHash<QString, qsizetype> seen;
    quint64 citationCounter = 0;
    // Cites in the text and cites in notes are followed apart: the last cite
    // of each, and whether the note (or citation in the text) it ends holds
    // that cite alone.
    struct Stream {
        const ZRCSLCitationItem* previous = nullptr;
        quint64 note = 0;
        qsizetype citesInNote = 0;
    };
    Stream inText;
    Stream inNotes;
    for (qsizetype citationIndex = 0; citationIndex < citations.size(); ++citationIndex) {
        const SourceList& sources = citations.at(citationIndex);
        ++citationCounter;
        const quint64 note = withNotes ? noteNumbers.at(citationIndex) : citationCounter;
        Stream& stream = note == 0 ? inText : inNotes;
        // A citation in the text is a unit of its own; those of one note
        // are one.
        const bool sameNote = note != 0 && stream.previous && stream.note == note;
        const bool previousIsSingle = stream.citesInNote == 1;
        if (!sameNote)
            stream.citesInNote = 0;
        const ZRCSLCitationItem* previous = stream.previous;
        ItemList items;
        items.reserve(sources.size());
        for (qsizetype index = 0; index < sources.size(); ++index) {
            std::shared_ptr<ZRCSLCitationItem> item
                = ZRCSLCitationItem::citationItemWithCitationItemSource(sources.at(index));
            item->setCslStyle(formatter->m_parentStyle);
            item->setCslLocale(formatter->m_locale);
            item->setCitationOptions(formatter->m_citationOptions);
            item->setBibliographyOptions(formatter->m_bibliographyOptions);
            item->setIndexInCitation(quint64(index));
            items.append(item);

            const QString key = referenceKeyForItem(*item);
            const auto known = seen.constFind(key);
            if (known == seen.constEnd()) {
                seen.insert(key, formatter->m_bibliography.size());
                formatter->m_bibliography.append(item);
                item->setCitationNumber(quint64(seen.size()));
                item->setFirstReferenceNoteNumber(note);
                item->setPosition(ZRCSLPositionFirst);
            } else {
                const qsizetype k = *known;
                item->setCitationNumber(quint64(k + 1));
                item->setFirstReferenceNoteNumber(formatter->m_bibliography.at(k)->firstReferenceNoteNumber());
                // The first cite of a citation points back past the cites
                // of its own note before it only when they are this one.
                const bool follows = index > 0 || (sameNote ? stream.citesInNote > 0 : previousIsSingle);
                item->setPosition(ibidPosition(previous, *item, follows));
            }
            previous = item.get();
        }
        if (!items.isEmpty()) {
            stream.previous = previous;
            stream.note = note;
            stream.citesInNote += items.size();
        }
        formatter->m_citations.append(items);
    }
    if (formatter->m_citations.isEmpty())
        formatter->m_citations.append(ItemList());
    return formatter;
}

qint32 ZRCSLFormatter::ibidPosition(const ZRCSLCitationItem* previous, const ZRCSLCitationItem& item, bool follows)
{
    // Ibid points back to the cite just before: the one before it in the
    // same citation, or the citation before when that is this reference
    // alone. A cite without a locator after one with a locator would point
    // to that locator's page: it is only subsequent.
    if (!follows || !previous || previous->citationNumber() != item.citationNumber())
        return ZRCSLPositionSubsequent;
    // A locator with its label, "page" when it has none ("page 12" differs
    // from "book 12").
    auto locatorOf = [](const ZRCSLCitationItem& cite) -> std::optional<QString> {
        const auto& source = cite.citationItemSource();
        const QVariant locator = source ? source->valueForCSLVariableKey(CSLLocatorVariableName) : QVariant();
        if (!locator.isValid())
            return std::nullopt;
        const QString label = source->valueForCSLVariableKey(QStringLiteral("label")).toString();
        return (label.isEmpty() ? QStringLiteral("page") : label) + u'\n' + locator.toString();
    };
    const std::optional<QString> locator = locatorOf(item);
    const std::optional<QString> previousLocator = locatorOf(*previous);
    if (!locator)
        return previousLocator ? ZRCSLPositionSubsequent : ZRCSLPositionIbid;
    return previousLocator == locator ? ZRCSLPositionIbid : ZRCSLPositionIbidWithLocator;
}

std::shared_ptr<ZRCSLFormatter> ZRCSLFormatter::formatterWithCitationItems(const SourceList& items,
    std::shared_ptr<const ZRCSLDocument> style, std::shared_ptr<const ZRCSLDocument> parentStyle)
{
    return formatterWithCitations({items}, std::move(style), std::move(parentStyle));
}

const QString& ZRCSLFormatter::referenceKeyForItem(const ZRCSLCitationItem& item)
{
    return item.referenceKey();
}

// MARK: Style parts

const ZRCSLNode* ZRCSLFormatter::styleRoot() const
{
    return m_parentStyle ? m_parentStyle->rootElement() : nullptr;
}

const ZRCSLNode* ZRCSLFormatter::citationElement() const
{
    const ZRCSLNode* root = styleRoot();
    return root ? root->elementForName(citationName) : nullptr;
}

const ZRCSLNode* ZRCSLFormatter::bibliographyElement() const
{
    const ZRCSLNode* root = styleRoot();
    return root ? root->elementForName(bibliographyName) : nullptr;
}

bool ZRCSLFormatter::supportsBibliography() const
{
    return bibliographyElement() != nullptr;
}

// MARK: Sorting

void ZRCSLFormatter::sortCitationAtIndex(qsizetype index)
{
    const ZRCSLNode* citation = citationElement();
    const ZRCSLNode* sort = citation ? citation->elementForName(sortName) : nullptr;
    if (!sort || m_sortedCitationIndexes.contains(index) || index < 0 || index >= m_citations.size())
        return;
    ItemList items = m_citations.at(index);
    sortItems(items, sort);
    m_citations[index] = items;
    m_sortedCitationIndexes.insert(index);
}

void ZRCSLFormatter::sortBibliography()
{
    if (m_bibliographyIsSorted)
        return;
    const ZRCSLNode* bibliography = bibliographyElement();
    const ZRCSLNode* sort = bibliography ? bibliography->elementForName(sortName) : nullptr;
    if (sort) {
        sortItems(m_bibliography, sort);
        populateCitationItemsByReferenceDictionary();
        for (qsizetype n = 0; n < m_bibliography.size(); ++n) {
            const ItemList occurrences = m_citationItemsByReference->value(referenceKeyForItem(*m_bibliography.at(n)));
            for (const std::shared_ptr<ZRCSLCitationItem>& item : occurrences)
                item->setCitationNumber(quint64(n + 1));
        }
    }
    m_bibliographyIsSorted = true;
}

// MARK: Citations

ZRMutableStyledString ZRCSLFormatter::citationString()
{
    if (m_citations.isEmpty())
        return {};
    return citationStringForCitationIndex(0);
}

ZRMutableStyledString ZRCSLFormatter::citationStringForCitationIndex(qsizetype index)
{
    if (index < 0 || index >= m_citations.size())
        return {};
    applyDisambiguateOptions();
    sortBibliography();
    sortCitationAtIndex(index);
    const bool grouping = groupsCites();
    if (grouping)
        groupCitationAtIndex(index);
    applyCollapseOptionsForCitationIndex(index);
    const ItemList& items = m_citations.at(index);
    for (const std::shared_ptr<ZRCSLCitationItem>& item : items)
        item->citationOutput();
    if (items.isEmpty())
        return {};

    const ZRCSLNode* citation = citationElement();
    const ZRCSLNode* layout = citation ? citation->elementForName(layoutName) : nullptr;
    auto attributeOf = [](const ZRCSLNode* node, const QString& name) {
        return node ? node->attribute(name) : std::optional<QString>();
    };
    const QString prefix = attributeOf(layout, QStringLiteral("prefix")).value_or(QString());
    const QString suffix = attributeOf(layout, QStringLiteral("suffix")).value_or(QString());
    const std::optional<QString> delimiter = attributeOf(layout, QStringLiteral("delimiter"));
    const std::optional<QString> afterCollapseDelimiter
        = attributeOf(citation, QStringLiteral("after-collapse-delimiter"));
    const std::optional<QString> ownCiteGroupDelimiter = attributeOf(citation, QStringLiteral("cite-group-delimiter"));
    const QString citeGroupDelimiter = ownCiteGroupDelimiter.value_or(QStringLiteral(", "));
    // Year suffixes of a group join by the group's own delimiter when the
    // style sets one and no delimiter of their own.
    std::optional<QString> yearSuffixDelimiter = attributeOf(citation, QStringLiteral("year-suffix-delimiter"));
    if (!yearSuffixDelimiter)
        yearSuffixDelimiter = ownCiteGroupDelimiter;

    ZRCSLStyledText text;
    const std::shared_ptr<ZRCSLCitationItem>& lastItem = items.last();
    const std::shared_ptr<ZRCSLElement> tree = lastItem->citationCSLElement();
    const ZRCSLTextStyles layoutStyles = tree ? tree->styles() : ZRCSLTextStyles();
    if (tree)
        tree->appendPrefix(prefix, text);

    bool inRange = false;
    bool previousCollapsed = false;
    bool needsDelimiter = false;
    QString previousNames;
    bool previousHasLocator = false;
    bool previousSuffixEndsInPunctuation = false;
    for (const std::shared_ptr<ZRCSLCitationItem>& item : items) {
        // Cites of one group (the same names) are joined by the group's
        // delimiter.
        const QString names = grouping ? citeGroupNamesText(*item) : QString();
        const bool sameGroup = grouping && !names.isEmpty() && names == previousNames;
        previousNames = names;
        if (item->collapseCitationNumber() || item->collapseYearSuffix()) {
            inRange = true;
            previousCollapsed = true;
            continue;
        }
        // A collapsed run of numbers or year suffixes is a range, joined by
        // an en dash ("[1–3]", "2000a–c").
        if (inRange) {
            text.append(QStringLiteral("\u2013"), layoutStyles);
            needsDelimiter = false;
        }
        const bool collapsed = item->collapseName() || item->collapseYear();
        if (needsDelimiter) {
            std::optional<QString> chosen;
            if (yearSuffixDelimiter && item->collapseYear())
                chosen = yearSuffixDelimiter;
            else if (item->collapseYear())
                chosen = delimiter;
            else if (sameGroup && previousHasLocator)
                // A locator ends the cite it belongs to, as a group would.
                chosen = afterCollapseDelimiter ? afterCollapseDelimiter : delimiter;
            else if (sameGroup)
                chosen = citeGroupDelimiter;
            else if (afterCollapseDelimiter && previousCollapsed && !collapsed)
                chosen = afterCollapseDelimiter;
            else
                chosen = delimiter;
            // A cite's own prefix that starts with a separator (", cited in")
            // joins it to the cite before in place of the delimiter; a cite's
            // own suffix that ends in punctuation ("is one source,") stands
            // for the delimiter's punctuation, its space follows.
            const QString ownPrefix = citeAffix(*item, QStringLiteral("prefix")).trimmed();
            if (!ownPrefix.isEmpty() && zr::csl::isUndoubledPunctuation(ownPrefix.front()))
                chosen.reset();
            else if (chosen && previousSuffixEndsInPunctuation) {
                qsizetype start = 0;
                while (start < chosen->size() && zr::csl::isSeparatorPunctuation(chosen->at(start)))
                    ++start;
                chosen = chosen->mid(start);
                if (zr::csl::endsWithWhitespace(text.string()))
                    chosen = chosen->trimmed();
            }
            if (chosen && !chosen->isEmpty() && !text.string().endsWith(*chosen) && item->citationCSLElement())
                item->citationCSLElement()->appendDelimiter(*chosen, text);
        }
        ZRCSLStyledText output = item->citationOutput();
        if (!output.isEmpty() && zr::csl::isWhitespace(output.firstCharacter())) {
            while (!output.isEmpty() && zr::csl::isWhitespace(output.firstCharacter()))
                output.removeFirst();
            item->setCachedCitationOutput(output);
        }
        text.append(output);
        if (!output.isEmpty())
            needsDelimiter = true;
        const QString ownSuffix = citeAffix(*item, QStringLiteral("suffix")).trimmed();
        // A period there ends an abbreviation as often as a sentence ("ff."):
        // only a comma, semicolon or colon stands for the delimiter.
        previousSuffixEndsInPunctuation = !output.isEmpty() && !ownSuffix.isEmpty()
            && (ownSuffix.back() == u',' || ownSuffix.back() == u';' || ownSuffix.back() == u':')
            && output.string().trimmed().endsWith(ownSuffix);
        previousCollapsed = collapsed;
        previousHasLocator = item->citationItemSource()
            && item->citationItemSource()->valueForCSLVariableKey(CSLLocatorVariableName).isValid();
        inRange = false;
    }
    if (delimiter && !delimiter->isEmpty() && text.string().endsWith(*delimiter))
        text.remove(text.length() - delimiter->size(), delimiter->size());
    if (tree)
        tree->appendSuffix(suffix, text);
    finishText(text, lastItem.get());
    return text.styledString();
}

void ZRCSLFormatter::finishText(ZRCSLStyledText& text, const ZRCSLCitationItem* lastItem) const
{
    text.removeMarkers();
    setSuperscriptCharactersAsSuperscript(text);
    setSpacesInsideGuillemets(text);
    const QString& string = text.string();
    // A quotation ending in a question or exclamation mark ends the sentence
    // too: a period after its closing quote is dropped ("‘Why?’ Elsevier",
    // not "‘Why?’. Elsevier").
    for (qsizetype index = string.size() - 2; index > 0; --index) {
        const QChar quote = string.at(index);
        if ((quote == QChar(closingQuote) || quote == QChar(0x2019)) && string.at(index + 1) == u'.'
            && zr::csl::isEndOfSentencePunctuation(string.at(index - 1)) && string.at(index - 1) != u'.')
            text.remove(index + 1, 1);
    }
    const ZRCSLLocale* locale = lastItem ? lastItem->cslLocale().get() : nullptr;
    if (!locale || !locale->punctuationInQuote())
        return;
    qsizetype position = 0;
    while (position < string.size() - 1) {
        const qsizetype quote = string.indexOf(QChar(closingQuote), position);
        if (quote < 0 || quote >= string.size() - 1)
            break;
        const QChar next = string.at(quote + 1);
        if (isMovablePunctuation(next)) {
            // The mark goes inside every quotation that closes here, the
            // inner ones too ("‘The One.’”"), and takes the formatting of
            // the first closing quote, inside which it now stands.
            // A closing inner quote is one only where an inner quotation
            // opened inside this one; otherwise it is an apostrophe
            // ("“Of the students’.”" keeps its period outside).
            const qsizetype opening = string.lastIndexOf(QChar(openingQuote), quote);
            qsizetype closing = quote;
            while (closing > 1 && string.at(closing - 1) == QChar(closingInnerQuote)
                && string.lastIndexOf(QChar(openingInnerQuote), closing - 2) > opening)
                --closing;
            // A quotation that already ends in that mark, or a period after
            // one ending in a question or exclamation mark, takes nothing in:
            // "Why?”." becomes "Why?”", not "Why?.”".
            const QChar quoted = closing > 0 ? string.at(closing - 1) : QChar();
            text.remove(quote + 1, 1);
            if (quoted != next && !(next == u'.' && zr::csl::isEndOfSentencePunctuation(quoted))) {
                text.replace(closing, 1, QString(next) + string.at(closing));
                position = quote + 2;
                continue;
            }
        }
        position = quote + 1;
    }
}

// MARK: Grouping cites

bool ZRCSLFormatter::groupsCites() const
{
    const ZRCSLNode* citation = citationElement();
    if (!citation)
        return false;
    const QString collapse = citation->attributeValue(QStringLiteral("collapse"));
    return citation->hasAttribute(QStringLiteral("cite-group-delimiter")) || collapse == QLatin1String("year")
        || collapse == QLatin1String("year-suffix") || collapse == QLatin1String("year-suffix-ranged");
}

QString ZRCSLFormatter::citeGroupNamesText(ZRCSLCitationItem& item)
{
    item.citationOutput();
    const QList<ZRCSLStyledText> outputs = item.allCachedOutputsForNamesElements();
    return outputs.size() == 1 ? outputs.first().string() : QString();
}

void ZRCSLFormatter::groupCitationAtIndex(qsizetype index)
{
    // Cites with the same names follow the first of them, the groups in the
    // order of their first cites.
    const ItemList& items = m_citations.at(index);
    if (items.size() < 3)
        return;
    QList<QString> names;
    names.reserve(items.size());
    for (const std::shared_ptr<ZRCSLCitationItem>& item : items)
        names.append(citeGroupNamesText(*item));
    ItemList grouped;
    grouped.reserve(items.size());
    QList<bool> taken(items.size(), false);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (taken.at(i))
            continue;
        grouped.append(items.at(i));
        taken[i] = true;
        if (names.at(i).isEmpty())
            continue;
        for (qsizetype j = i + 1; j < items.size(); ++j) {
            if (!taken.at(j) && names.at(j) == names.at(i)) {
                grouped.append(items.at(j));
                taken[j] = true;
            }
        }
    }
    m_citations[index] = grouped;
}

// MARK: Collapsing

void ZRCSLFormatter::applyCollapseOptionsForCitationIndex(qsizetype index)
{
    const ZRCSLNode* citation = citationElement();
    const QString collapse = citation ? citation->attributeValue(QStringLiteral("collapse")) : QString();
    if (collapse == QLatin1String("citation-number"))
        applyCollapseCitationNumberForCitationIndex(index);
    else if (collapse == QLatin1String("year"))
        applyCollapseYearForCitationIndex(index);
    else if (collapse == QLatin1String("year-suffix"))
        applyCollapseYearSuffixForCitationIndex(index);
    else if (collapse == QLatin1String("year-suffix-ranged"))
        applyCollapseYearSuffixRangedForCitationIndex(index);
}

void ZRCSLFormatter::applyCollapseCitationNumberForCitationIndex(qsizetype index)
{
    const ItemList& items = m_citations.at(index);
    for (qsizetype i = 2; i < items.size(); ++i) {
        // A cite with a locator, prefix or suffix stands on its own: a range
        // over it would drop what it adds ("[2, p. 23]").
        if (items.at(i - 2)->hasModifier() || items.at(i - 1)->hasModifier() || items.at(i)->hasModifier())
            continue;
        const quint64 a = items.at(i - 2)->citationNumber();
        const quint64 b = items.at(i - 1)->citationNumber();
        const quint64 c = items.at(i)->citationNumber();
        if (b == a + 1 && c == b + 1)
            items.at(i - 1)->setCollapseCitationNumber(true);
    }
}

void ZRCSLFormatter::applyCollapseYearForCitationIndex(qsizetype index)
{
    // Only this citation's outputs are read: filling every citation's here
    // would make formatting all citations of a document quadratic.
    const ItemList& items = m_citations.at(index);
    for (const std::shared_ptr<ZRCSLCitationItem>& item : items)
        item->citationOutput();
    if (items.size() < 2)
        return;
    QString previous = citeGroupNamesText(*items.first());
    for (qsizetype i = 1; i < items.size(); ++i) {
        const QString current = citeGroupNamesText(*items.at(i));
        items.at(i)->setCollapseName(!current.isEmpty() && !previous.isEmpty() && current == previous);
        previous = current;
    }
}

void ZRCSLFormatter::applyCollapseYearSuffixForCitationIndex(qsizetype index)
{
    applyCollapseYearForCitationIndex(index);
    const ItemList& items = m_citations.at(index);
    for (qsizetype i = 1; i < items.size(); ++i) {
        ZRCSLCitationItem& item = *items.at(i);
        const ZRCSLCitationItem& before = *items.at(i - 1);
        // The flag changes the output; the years reported are those of the
        // last rendering.
        item.citationOutput();
        const std::optional<qint64> year = item.yearOutput();
        if (item.yearSuffixInteger() != 0 && item.collapseName() && year && year == before.yearOutput())
            item.setCollapseYear(true);
    }
}

void ZRCSLFormatter::applyCollapseYearSuffixRangedForCitationIndex(qsizetype index)
{
    applyCollapseYearSuffixForCitationIndex(index);
    const ItemList& items = m_citations.at(index);
    for (qsizetype i = 2; i < items.size(); ++i) {
        const ZRCSLCitationItem& a = *items.at(i - 2);
        ZRCSLCitationItem& b = *items.at(i - 1);
        const ZRCSLCitationItem& c = *items.at(i);
        if (b.collapseYear() && c.collapseYear() && b.yearSuffixInteger() == a.yearSuffixInteger() + 1
            && c.yearSuffixInteger() == b.yearSuffixInteger() + 1)
            b.setCollapseYearSuffix(true);
    }
}

// MARK: Bibliography

ZRMutableStyledString ZRCSLFormatter::bibliographyString()
{
    return bibliographyStringWithParagraphStyle(true);
}

ZRMutableStyledString ZRCSLFormatter::bibliographyStringWithParagraphStyle(bool withParagraphStyle)
{
    applyDisambiguateOptions();
    sortBibliography();
    for (const std::shared_ptr<ZRCSLCitationItem>& item : std::as_const(m_bibliography)) {
        item->setCollapseCitationNumber(false);
        item->setCollapseName(false);
        item->setCollapseYear(false);
        item->setCollapseYearSuffix(false);
    }
    const ZRCSLOptions options
        = ZRCSLConstants::optionsWithNames(ZRCSLConstants::bibliographySpecificOptionNames(), bibliographyElement());
    const QString secondFieldAlign = options.value(QStringLiteral("second-field-align"));
    const bool align = secondFieldAlign == QLatin1String("flush") || secondFieldAlign == QLatin1String("margin");
    if (align && withParagraphStyle) {
        for (const std::shared_ptr<ZRCSLCitationItem>& item : std::as_const(m_bibliography))
            item->setShouldInsertTabAfterFirstField(true);
    }

    // Each entry is finished and joined on its own: the whole bibliography
    // as rendered text, an attribute word beside every character, would hold
    // several times the room of the finished text. Finishing looks at
    // neighbouring characters only, never across the line feed between two
    // entries, so entry by entry it gives the same text.
    ZRMutableStyledString text;
    ZRCSLStyledText::StyleSets styleSets;
    const ZRCSLCitationItem* lastItem = m_bibliography.isEmpty() ? nullptr : m_bibliography.last().get();
    // Names an entry shares with the entry before give way to the style's
    // substitute ("———. Book B").
    std::optional<ZRCSLAuthorSubstitution> authorSubstitution;
    if (options.contains(QStringLiteral("subsequent-author-substitute"))) {
        authorSubstitution.emplace();
        authorSubstitution->substitute = options.value(QStringLiteral("subsequent-author-substitute"));
        const ZRCSLNode* bibliography = bibliographyElement();
        authorSubstitution->rule = bibliography
            ? bibliography->attributeValue(QStringLiteral("subsequent-author-substitute-rule"))
            : QString();
    }
    for (const std::shared_ptr<ZRCSLCitationItem>& item : std::as_const(m_bibliography)) {
        if (!text.isEmpty())
            text.appendString(QStringLiteral("\n"));
        if (authorSubstitution) {
            authorSubstitution->done = false;
            authorSubstitution->recording = false;
            item->setAuthorSubstitution(&*authorSubstitution);
        }
        ZRCSLStyledText entry = item->bibliographyOutput();
        if (authorSubstitution) {
            item->setAuthorSubstitution(nullptr);
            if (authorSubstitution->done) {
                authorSubstitution->previousNames = authorSubstitution->names;
                authorSubstitution->previousText = authorSubstitution->text;
            } else {
                authorSubstitution->previousNames.reset();
            }
        }
        // A suffix's space that ends an entry is no part of it.
        while (!entry.isEmpty() && entry.string().back() == u' ')
            entry.removeLast();
        // An entry that rendered nothing leaves no tab pending for the next.
        item->setShouldInsertTabAfterFirstField(false);
        finishText(entry, lastItem);
        entry.appendToStyledString(text, styleSets);
    }

    ZRCSLParagraphStyle paragraph;
    if (withParagraphStyle) {
        auto number = [&options](const char* name) { return options.value(QLatin1String(name)).toDouble(); };
        if (options.value(QStringLiteral("hanging-indent")) == QLatin1String("true"))
            paragraph.headIndent = 20;
        if (align) {
            qsizetype widest = 0;
            for (const QStringView line : QStringView(text.string()).split(u'\n')) {
                const qsizetype tab = line.indexOf(u'\t');
                if (tab >= 0)
                    widest = std::max(widest, tab);
            }
            const double width = std::clamp(double(widest) * 8, 15.0, 60.0);
            paragraph.tabStops = {width};
            paragraph.headIndent = width;
        }
        if (options.contains(QStringLiteral("line-spacing")))
            paragraph.lineSpacing = (number("line-spacing") - 1) * 12;
        paragraph.paragraphSpacing
            = options.contains(QStringLiteral("entry-spacing")) ? 12 * number("entry-spacing") : 12;
    }
    m_paragraphStyle = paragraph;
    return text;
}

// MARK: Grouping

void ZRCSLFormatter::populateCitationItemOutputCache()
{
    for (const ItemList& items : std::as_const(m_citations)) {
        for (const std::shared_ptr<ZRCSLCitationItem>& item : items)
            item->citationOutput();
    }
}

void ZRCSLFormatter::populateCitationItemsByReferenceDictionary()
{
    if (m_citationItemsByReference)
        return;
    QHash<QString, ItemList> byReference;
    for (const ItemList& items : std::as_const(m_citations)) {
        for (const std::shared_ptr<ZRCSLCitationItem>& item : items)
            byReference[referenceKeyForItem(*item)].append(item);
    }
    m_citationItemsByReference = std::move(byReference);
}

ZRCSLFormatter::ItemList ZRCSLFormatter::allCitationItems() const
{
    ItemList all;
    for (const ItemList& items : m_citations)
        all.append(items);
    return all;
}

QHash<QString, ZRCSLFormatter::ItemList> ZRCSLFormatter::itemsByOutputForItems(const ItemList& items)
{
    QHash<QString, ItemList> groups;
    for (const std::shared_ptr<ZRCSLCitationItem>& item : items)
        groups[item->citationOutput().string()].append(item);
    return groups;
}

ZRCSLFormatter::ItemList ZRCSLFormatter::itemsWithDistinctReferencesForItems(const ItemList& items)
{
    ItemList distinct;
    zr::csl::TextSet seen;
    for (const std::shared_ptr<ZRCSLCitationItem>& item : items) {
        if (seen.insert(referenceKeyForItem(*item)))
            distinct.append(item);
    }
    return distinct;
}
