/*
 * Keeps a string and a list of runs in step, each run a length plus a 32-bit word whose low bits
 * stand for style names and whose top two bits are the joining markers. Edits of a range cut the
 * runs at its ends, change the runs between the cuts and merge them again, so that the run lengths
 * add up to the text's length and equal texts compare equal. An element's formatting is only
 * recorded as pairs of bits, a style and its normal; which of the two shows is settled when the
 * finished text is made. Case conversions can change the text's length and refit the runs, or
 * leave the text alone.
 */
#include "ZRFoundation/citations/ZRCSLStyledText.h"

#include "ZRFoundation/citations/CSLTextSupport.h"

#include <QHash>

#include <array>

namespace {

// The markers sit above the style bits: the table below has 17 names and uses bits 0 to 16, so it
// must stay at 30 names or fewer to keep clear of bit 30.
constexpr quint32 suffixMarkerBit = 1u << 30;
constexpr quint32 periodMarkerBit = 1u << 31;
constexpr quint32 markerBits = suffixMarkerBit | periodMarkerBit;

const QList<QString>& styleNamesByBit()
{
    // A name's position is its bit: italic is 1, bold 2, small caps (position 6) 64. The masks in
    // this file are worked out from this table at run time, so they follow a change of its order.
    static const QList<QString> names
        = {ZRItalicStyleName, ZRBoldStyleName, ZRSubscriptStyleName, ZRSuperscriptStyleName, ZRUnderlineStyleName,
            ZRStrikeThroughStyleName, ZRSmallCapsStyleName, ZRNocaseStyleName, ZRRangeStyleName, ZRUprightStyleName,
            ZRNormalWeightStyleName, ZRNormalVariantStyleName, ZRNodecorStyleName, ZRCSLDisplayBlockStyleName,
            ZRCSLDisplayLeftMarginStyleName, ZRCSLDisplayRightInlineStyleName, ZRCSLDisplayIndentStyleName};
    return names;
}

quint32 cslDisplayBits()
{
    static const quint32 bits = ZRCSLTextStyles{ZRCSLDisplayBlockStyleName, ZRCSLDisplayLeftMarginStyleName,
        ZRCSLDisplayRightInlineStyleName, ZRCSLDisplayIndentStyleName}
                                    .bits();
    return bits;
}

QSet<QString> stylesForMask(quint32 mask)
{
    QSet<QString> styles;
    const QList<QString>& names = styleNamesByBit();
    for (qsizetype bit = 0; bit < names.size(); ++bit) {
        // Only bits that have a name are looked at, so a marker bit left in the mask adds nothing
        // to the set.
        if (mask & (1u << bit))
            styles.insert(names.at(bit));
    }
    return styles;
}

// The styles that flip, each with the style that sets it back to normal.
struct CSLStyleFlip {
    quint32 style;
    quint32 normal;
};

const std::array<CSLStyleFlip, 3>& cslStyleFlips()
{
    // Styles without an entry here, such as underline or superscript, do not flip: giving them
    // twice is the same as giving them once.
    static const std::array<CSLStyleFlip, 3> flips = {{
        {ZRCSLTextStyles{ZRItalicStyleName}.bits(), ZRCSLTextStyles{ZRUprightStyleName}.bits()},
        {ZRCSLTextStyles{ZRBoldStyleName}.bits(), ZRCSLTextStyles{ZRNormalWeightStyleName}.bits()},
        {ZRCSLTextStyles{ZRSmallCapsStyleName}.bits(), ZRCSLTextStyles{ZRNormalVariantStyleName}.bits()},
    }};
    return flips;
}

quint32 cslNodecorBit()
{
    static const quint32 nodecor = ZRCSLTextStyles{ZRNodecorStyleName}.bits();
    return nodecor;
}

// The styles text shows: a style set back to normal gives way to its
// normal, and the mark of text that takes no formatting has done its work.
quint32 shownStyles(quint32 styles)
{
    for (const CSLStyleFlip& flip : cslStyleFlips()) {
        // With both bits set the style goes and the normal stays: italic and upright give upright.
        // A normal alone has nothing to undo and is dropped, so upright without italic shows as
        // plain text.
        if (styles & flip.normal)
            styles = (styles & flip.style) ? styles & ~flip.style : styles & ~flip.normal;
    }
    return styles & ~cslNodecorBit();
}

// A plain function, since convertRuns takes a function pointer and QString's own conversion is a
// member function.
QString toLower(const QString& text)
{
    return text.toLower();
}

QString toUpper(const QString& text)
{
    return text.toUpper();
}

} // namespace

ZRCSLTextStyles::ZRCSLTextStyles(const QSet<QString>& names)
{
    for (const QString& name : names)
        insert(name);
}

ZRCSLTextStyles::ZRCSLTextStyles(std::initializer_list<QString> names)
{
    for (const QString& name : names)
        insert(name);
}

void ZRCSLTextStyles::insert(const QString& name)
{
    const qsizetype bit = styleNamesByBit().indexOf(name);
    if (bit >= 0)
        m_bits |= 1u << bit;
}

QSet<QString> ZRCSLTextStyles::names() const
{
    return stylesForMask(m_bits);
}

ZRCSLStyledText::ZRCSLStyledText(const QString& text, ZRCSLTextStyles styles)
{
    append(text, styles);
}

ZRCSLStyledText ZRCSLStyledText::fromStyledString(const ZRMutableStyledString& styled)
{
    ZRCSLStyledText text;
    // Runs whose sets differ only in names that have no bit become equal here and are merged by
    // append.
    for (const ZRMutableStyledString::Run& run : styled.runs())
        text.append(styled.string().mid(run.location, run.length), run.styles);
    return text;
}

ZRCSLStyledText ZRCSLStyledText::fromHTML(const QString& html)
{
    return fromStyledString(
        ZRMutableStyledString::styledStringFromHTML(html, ZRMutableStyledString::Markup::CitationValue));
}

ZRMutableStyledString ZRCSLStyledText::styledString() const
{
    ZRMutableStyledString styled;
    // Runs of the same styles share one set: a bibliography has thousands of
    // runs, each keeping its set, and only a few kinds of them.
    StyleSets sets;
    appendToStyledString(styled, sets);
    return styled;
}

void ZRCSLStyledText::appendToStyledString(ZRMutableStyledString& styled, StyleSets& sets) const
{
    qsizetype start = 0;
    qsizetype run = 0;
    while (run < m_runs.size()) {
        // Runs that differ in their markers alone are one run of styles.
        const quint32 styles = m_runs[run].attributes & ~markerBits;
        qsizetype length = 0;
        while (run < m_runs.size() && (m_runs[run].attributes & ~markerBits) == styles)
            length += m_runs[run++].length;
        // The sets are keyed by the bits before shownStyles, so a known kind of run costs one
        // lookup. Bold alone and bold with the no-formatting mark therefore have two entries with
        // equal contents.
        auto set = sets.constFind(styles);
        if (set == sets.constEnd())
            set = sets.insert(styles, stylesForMask(shownStyles(styles)));
        styled.appendString(m_text.mid(start, length), *set);
        start += length;
    }
}

quint32 ZRCSLStyledText::attributesAt(qsizetype index) const
{
    if (index < 0)
        return 0;
    // The index is made relative to each run in turn: with runs of 5 and 3, index 6 becomes 1 in
    // the second run.
    for (const Run& run : m_runs) {
        if (index < run.length)
            return run.attributes;
        index -= run.length;
    }
    return 0;
}

qsizetype ZRCSLStyledText::splitAt(qsizetype position)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        // With runs of 5 and 3, position 5 is already a boundary and gives 1; position 6 cuts the
        // second run into 1 and 2 and gives 2; position 8 falls through to the number of runs. The
        // position must lie within the text, which callers see to first. A cut leaves two
        // neighbours with equal attributes, so mergeRuns has to follow.
        if (position == start)
            return i;
        const qsizetype end = start + m_runs[i].length;
        if (position < end) {
            const Run tail{end - position, m_runs[i].attributes};
            m_runs[i].length = position - start;
            m_runs.insert(i + 1, tail);
            return i + 1;
        }
        start = end;
    }
    return m_runs.size();
}

void ZRCSLStyledText::insertRun(qsizetype position, qsizetype length, quint32 attributes)
{
    if (length <= 0)
        return;
    // Only the runs change here; the caller puts the same number of characters into the text.
    // Inserting 2 into the middle of a run of 5 with the same attributes gives three runs, which
    // merge into one of 7.
    m_runs.insert(splitAt(position), Run{length, attributes});
    mergeRuns();
}

template <class Change> void ZRCSLStyledText::changeAttributes(qsizetype position, qsizetype length, Change change)
{
    position = std::max<qsizetype>(position, 0);
    const qsizetype end = std::min(position + length, m_text.size());
    if (position >= end)
        return;
    // The start is cut before the end: a cut further back does not move `first`, while cutting the
    // start last could shift `last` by one. For one run of 10 and the range 2 to 5 the runs become
    // 2, 3 and 5, and only run 1 is changed.
    const qsizetype first = splitAt(position);
    const qsizetype last = splitAt(end);
    for (qsizetype i = first; i < last; ++i)
        m_runs[i].attributes = change(m_runs[i].attributes);
    mergeRuns();
}

void ZRCSLStyledText::mergeRuns()
{
    // Compacts in place: `kept` never passes `i`, so no run is overwritten before it is read.
    // Lengths 3, 0 and 2, the outer two with equal attributes, become a single run of 5.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        if (m_runs[i].length <= 0)
            continue;
        if (kept > 0 && m_runs[kept - 1].attributes == m_runs[i].attributes)
            m_runs[kept - 1].length += m_runs[i].length;
        else
            m_runs[kept++] = m_runs[i];
    }
    m_runs.resize(kept);
}

QSet<QString> ZRCSLStyledText::stylesAtIndex(qsizetype index) const
{
    if (index < 0 || index >= m_text.size())
        return {};
    // These are the recorded styles, not the shown ones: italic set back to normal answers both
    // italic and upright.
    return stylesForMask(attributesAt(index) & ~markerBits);
}

bool ZRCSLStyledText::hasSuffixMarkerAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_text.size() && (attributesAt(index) & suffixMarkerBit);
}

bool ZRCSLStyledText::hasPeriodNotEndOfSentenceMarkerAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_text.size() && (attributesAt(index) & periodMarkerBit);
}

void ZRCSLStyledText::append(const QString& text, ZRCSLTextStyles styles)
{
    insert(m_text.size(), text, styles);
}

void ZRCSLStyledText::append(const ZRCSLStyledText& other)
{
    insert(m_text.size(), other);
}

void ZRCSLStyledText::insert(qsizetype position, const QString& text, ZRCSLTextStyles styles)
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    insertRun(position, text.size(), styles.bits());
    m_text.insert(position, text);
}

void ZRCSLStyledText::insert(qsizetype position, const ZRCSLStyledText& other)
{
    if (other.m_text.isEmpty())
        return;
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    // Counting `at` up keeps the other text's runs in their order. Both ends of the inserted block
    // may match their new neighbours, hence the merge afterwards.
    qsizetype at = splitAt(position);
    for (const Run& run : other.m_runs)
        m_runs.insert(at++, run);
    mergeRuns();
    m_text.insert(position, other.m_text);
}

void ZRCSLStyledText::remove(qsizetype position, qsizetype length)
{
    // A negative position is refused, not clamped as in insert; this makes removeLast on empty
    // text, which passes -1, do nothing.
    if (position < 0 || length <= 0 || position >= m_text.size())
        return;
    length = std::min(length, m_text.size() - position);
    const qsizetype first = splitAt(position);
    const qsizetype last = splitAt(position + length);
    m_runs.remove(first, last - first);
    mergeRuns();
    m_text.remove(position, length);
}

void ZRCSLStyledText::replace(qsizetype position, qsizetype length, const QString& text)
{
    if (position < 0 || position > m_text.size())
        return;
    length = std::clamp<qsizetype>(length, 0, m_text.size() - position);
    // Read before the removal, which may drop the run they come from. An insertion at position 0
    // that replaces nothing gets no attributes.
    quint32 attributes = 0;
    if (length > 0)
        attributes = attributesAt(position);
    else if (position > 0)
        attributes = attributesAt(position - 1);
    remove(position, length);
    insertRun(position, text.size(), attributes);
    m_text.insert(position, text);
}

void ZRCSLStyledText::setCharacter(qsizetype index, QChar c)
{
    // One UTF-16 unit takes the place of another, so the runs still fit.
    if (index >= 0 && index < m_text.size())
        m_text[index] = c;
}

void ZRCSLStyledText::removeAll(QChar c)
{
    // Goes backwards so that a removal does not shift the characters still to be looked at.
    for (qsizetype i = m_text.size() - 1; i >= 0; --i) {
        if (m_text.at(i) == c)
            remove(i, 1);
    }
}

void ZRCSLStyledText::addStyles(ZRCSLTextStyles styles)
{
    const quint32 mask = styles.bits();
    if (mask == 0)
        return;
    // Purely additive: unlike applyFormatting, a style the text already carries is not flipped.
    changeAttributes(0, m_text.size(), [mask](quint32 attributes) { return attributes | mask; });
}

void ZRCSLStyledText::applyFormatting(ZRCSLTextStyles styles, ZRCSLTextStyles setBackToNormal)
{
    const quint32 mask = styles.bits();
    const quint32 normalMask = setBackToNormal.bits();
    if (mask == 0 && normalMask == 0)
        return;
    changeAttributes(0, m_text.size(), [mask, normalMask](quint32 attributes) {
        for (const CSLStyleFlip& flip : cslStyleFlips()) {
            // The normal is toggled, not just set, so nested elements alternate: italic on plain
            // text gives italic, a second italic adds upright and shows upright, a third takes
            // upright away and shows italic again.
            if (mask & flip.style) {
                // Text that already carries the style (markup of the value)
                // is set back to normal, as is text that takes no formatting.
                if ((attributes & flip.style) || (attributes & cslNodecorBit()))
                    attributes ^= flip.normal;
            } else if ((normalMask & flip.style) && !(attributes & flip.style)) {
                // Both bits are needed, since shownStyles drops a normal that has no style to
                // undo. Text that already carries the style is left as it is.
                attributes |= flip.style | flip.normal;
            }
        }
        // The element's own styles come in last; added earlier, they would make all text look as
        // if it had carried the style before.
        return attributes | mask;
    });
}

void ZRCSLStyledText::setDisplay(const QString& displayName, qsizetype position, qsizetype length)
{
    // A name that is not one of the four displays leaves no bit and changes nothing.
    const quint32 display = ZRCSLTextStyles{displayName}.bits() & cslDisplayBits();
    if (display == 0)
        return;
    // An element inside keeps the display it set.
    changeAttributes(position, length,
        [display](quint32 attributes) { return (attributes & cslDisplayBits()) ? attributes : attributes | display; });
}

QString ZRCSLStyledText::displayAtIndex(qsizetype index) const
{
    if (index < 0 || index >= m_text.size())
        return {};
    const QSet<QString> names = stylesForMask(attributesAt(index) & cslDisplayBits());
    return names.isEmpty() ? QString() : *names.cbegin();
}

void ZRCSLStyledText::setStyles(ZRCSLTextStyles styles, qsizetype position, qsizetype length)
{
    const quint32 mask = styles.bits();
    // All other styles are replaced, including the one that protects the case of characters.
    changeAttributes(position, length, [mask](quint32 attributes) { return (attributes & (markerBits | cslDisplayBits())) | mask; });
}

void ZRCSLStyledText::setBits(quint32 bits, qsizetype position, qsizetype length)
{
    changeAttributes(position, length, [bits](quint32 attributes) { return attributes | bits; });
}

void ZRCSLStyledText::markSuffix(qsizetype position, qsizetype length)
{
    setBits(suffixMarkerBit, position, length);
}

void ZRCSLStyledText::markPeriodNotEndOfSentence(qsizetype position, qsizetype length)
{
    setBits(periodMarkerBit, position, length);
}

void ZRCSLStyledText::removeMarkers()
{
    // Runs that differed only in their markers merge again here.
    changeAttributes(0, m_text.size(), [](quint32 attributes) { return attributes & ~markerBits; });
}

void ZRCSLStyledText::squeeze()
{
    m_text.squeeze();
    m_runs.squeeze();
}

bool ZRCSLStyledText::isProtected(qsizetype index) const
{
    static const quint32 nocase = ZRCSLTextStyles{ZRNocaseStyleName}.bits();
    return index >= 0 && index < m_text.size() && (attributesAt(index) & nocase);
}

void ZRCSLStyledText::convertRuns(QString (*conversion)(const QString&))
{
    QString text;
    Runs runs;
    qsizetype start = 0;
    // Converts run by run because the length can change: "ß" in upper case is "SS", and its run
    // grows from 1 to 2. Protection is an attribute, so a run's first character answers for the
    // whole run. The members stay untouched until the loop is done, as isProtected reads them.
    for (const Run& run : std::as_const(m_runs)) {
        const QString part = m_text.mid(start, run.length);
        const QString converted = isProtected(start) ? part : conversion(part);
        text += converted;
        if (!converted.isEmpty())
            runs.append(Run{converted.size(), run.attributes});
        start += run.length;
    }
    m_text = text;
    m_runs = runs;
    mergeRuns();
}

void ZRCSLStyledText::convertToLowercase()
{
    convertRuns(&toLower);
}

void ZRCSLStyledText::convertToUppercase()
{
    convertRuns(&toUpper);
}

void ZRCSLStyledText::convertToSentenceCase()
{
    // When there is no word, or the first one starts with a protected character, the whole text
    // stays as it is.
    const qsizetype start = zr::csl::firstWordStart(m_text);
    if (start >= m_text.size() || isProtected(start))
        return;
    const QString converted = zr::csl::sentenceCase(m_text);
    // The runs are not refitted here, so a result of another length is not taken over.
    if (converted.size() == m_text.size())
        m_text = converted;
}

void ZRCSLStyledText::convertToTitleCase(bool stopWordsLower)
{
    // The callback reads the old text and runs by index; the text is assigned only after the
    // conversion has returned.
    m_text = zr::csl::titleCase(m_text, [this](qsizetype index) { return isProtected(index); }, stopWordsLower);
    // A letter whose capital has another length leaves the runs off the
    // text's length: the last runs take up the difference.
    qsizetype excess = -m_text.size();
    for (const Run& run : std::as_const(m_runs))
        excess += run.length;
    // Runs of 4 and 2 over a text now 3 long have an excess of 3: the last run is used up and
    // removed, and the first shrinks to 3. Only the end of the list changes, so no equal
    // neighbours arise and no merge is needed.
    while (excess > 0 && !m_runs.isEmpty()) {
        const qsizetype taken = std::min(excess, m_runs.back().length);
        m_runs.back().length -= taken;
        excess -= taken;
        if (m_runs.back().length == 0)
            m_runs.removeLast();
    }
    // The excess is negative here, so subtracting it lengthens the run: runs of 4 and 3 over 8
    // characters give -1, and the last run grows to 4.
    if (excess < 0 && !m_runs.isEmpty())
        m_runs.back().length -= excess;
    else if (excess < 0)
        m_runs.append(Run{-excess, 0});
}
