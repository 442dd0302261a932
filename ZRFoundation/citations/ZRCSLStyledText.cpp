#include "ZRFoundation/citations/ZRCSLStyledText.h"

#include "ZRFoundation/citations/CSLTextSupport.h"

#include <QHash>

namespace {

constexpr quint32 suffixMarkerBit = 1u << 30;
constexpr quint32 periodMarkerBit = 1u << 31;
constexpr quint32 markerBits = suffixMarkerBit | periodMarkerBit;

const QList<QString>& styleNamesByBit()
{
    static const QList<QString> names
        = {ZRItalicStyleName, ZRBoldStyleName, ZRSubscriptStyleName, ZRSuperscriptStyleName, ZRUnderlineStyleName,
            ZRStrikeThroughStyleName, ZRSmallCapsStyleName, ZRNocaseStyleName, ZRRangeStyleName};
    return names;
}

QSet<QString> stylesForMask(quint32 mask)
{
    QSet<QString> styles;
    const QList<QString>& names = styleNamesByBit();
    for (qsizetype bit = 0; bit < names.size(); ++bit) {
        if (mask & (1u << bit))
            styles.insert(names.at(bit));
    }
    return styles;
}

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
    for (const ZRMutableStyledString::Run& run : styled.runs())
        text.append(styled.string().mid(run.location, run.length), run.styles);
    return text;
}

ZRCSLStyledText ZRCSLStyledText::fromHTML(const QString& html)
{
    return fromStyledString(ZRMutableStyledString::styledStringFromHTML(html));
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
    while (start < m_text.size()) {
        const quint32 styles = m_attributes.at(start) & ~markerBits;
        qsizetype end = start + 1;
        while (end < m_text.size() && (m_attributes.at(end) & ~markerBits) == styles)
            ++end;
        auto set = sets.constFind(styles);
        if (set == sets.constEnd())
            set = sets.insert(styles, stylesForMask(styles));
        styled.appendString(m_text.mid(start, end - start), *set);
        start = end;
    }
}

QSet<QString> ZRCSLStyledText::stylesAtIndex(qsizetype index) const
{
    if (index < 0 || index >= m_attributes.size())
        return {};
    return stylesForMask(m_attributes.at(index) & ~markerBits);
}

bool ZRCSLStyledText::hasSuffixMarkerAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_attributes.size() && (m_attributes.at(index) & suffixMarkerBit);
}

bool ZRCSLStyledText::hasPeriodNotEndOfSentenceMarkerAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_attributes.size() && (m_attributes.at(index) & periodMarkerBit);
}

void ZRCSLStyledText::append(const QString& text, ZRCSLTextStyles styles)
{
    insert(m_text.size(), text, styles);
}

void ZRCSLStyledText::append(const ZRCSLStyledText& other)
{
    m_text += other.m_text;
    m_attributes += other.m_attributes;
}

void ZRCSLStyledText::insert(qsizetype position, const QString& text, ZRCSLTextStyles styles)
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    m_text.insert(position, text);
    m_attributes.insert(position, text.size(), styles.bits());
}

void ZRCSLStyledText::insert(qsizetype position, const ZRCSLStyledText& other)
{
    position = std::clamp<qsizetype>(position, 0, m_text.size());
    m_text.insert(position, other.m_text);
    for (qsizetype i = 0; i < other.m_attributes.size(); ++i)
        m_attributes.insert(position + i, other.m_attributes.at(i));
}

void ZRCSLStyledText::remove(qsizetype position, qsizetype length)
{
    if (position < 0 || length <= 0 || position >= m_text.size())
        return;
    length = std::min(length, m_text.size() - position);
    m_text.remove(position, length);
    m_attributes.remove(position, length);
}

void ZRCSLStyledText::replace(qsizetype position, qsizetype length, const QString& text)
{
    if (position < 0 || position > m_text.size())
        return;
    length = std::clamp<qsizetype>(length, 0, m_text.size() - position);
    quint32 attributes = 0;
    if (length > 0)
        attributes = m_attributes.at(position);
    else if (position > 0)
        attributes = m_attributes.at(position - 1);
    m_text.replace(position, length, text);
    m_attributes.remove(position, length);
    m_attributes.insert(position, text.size(), attributes);
}

void ZRCSLStyledText::setCharacter(qsizetype index, QChar c)
{
    if (index >= 0 && index < m_text.size())
        m_text[index] = c;
}

void ZRCSLStyledText::removeAll(QChar c)
{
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
    for (quint32& attributes : m_attributes)
        attributes |= mask;
}

void ZRCSLStyledText::setStyles(ZRCSLTextStyles styles, qsizetype position, qsizetype length)
{
    const quint32 mask = styles.bits();
    const qsizetype end = std::min(position + length, m_text.size());
    for (qsizetype i = std::max<qsizetype>(position, 0); i < end; ++i)
        m_attributes[i] = (m_attributes.at(i) & markerBits) | mask;
}

void ZRCSLStyledText::setBits(quint32 bits, qsizetype position, qsizetype length)
{
    const qsizetype end = std::min(position + length, m_text.size());
    for (qsizetype i = std::max<qsizetype>(position, 0); i < end; ++i)
        m_attributes[i] |= bits;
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
    for (quint32& attributes : m_attributes)
        attributes &= ~markerBits;
}

void ZRCSLStyledText::squeeze()
{
    m_text.squeeze();
    m_attributes.squeeze();
}

bool ZRCSLStyledText::isProtected(qsizetype index) const
{
    static const quint32 nocase = ZRCSLTextStyles{ZRNocaseStyleName}.bits();
    return index >= 0 && index < m_attributes.size() && (m_attributes.at(index) & nocase);
}

void ZRCSLStyledText::convertRuns(QString (*conversion)(const QString&))
{
    QString text;
    QList<quint32> attributes;
    qsizetype start = 0;
    while (start < m_text.size()) {
        const quint32 runAttributes = m_attributes.at(start);
        qsizetype end = start + 1;
        while (end < m_text.size() && m_attributes.at(end) == runAttributes)
            ++end;
        const QString run = m_text.mid(start, end - start);
        const QString converted = isProtected(start) ? run : conversion(run);
        text += converted;
        attributes.insert(attributes.size(), converted.size(), runAttributes);
        start = end;
    }
    m_text = text;
    m_attributes = attributes;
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
    if (m_text.isEmpty() || isProtected(0))
        return;
    const QString converted = zr::csl::sentenceCase(m_text);
    if (converted.size() == m_text.size())
        m_text = converted;
}

void ZRCSLStyledText::convertToTitleCase()
{
    m_text = zr::csl::titleCase(m_text, [this](qsizetype index) { return isProtected(index); });
}
