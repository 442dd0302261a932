// Leaf rendering of the element tree: text, number and label nodes, terms,
// text case, period stripping and page-range formats.
#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/citations/ZRCSLCitationItem.h"
#include "ZRFoundation/citations/ZRCSLElement.h"
#include "ZRFoundation/citations/ZRCSLLocale.h"
#include "ZRFoundation/foundation/CaseConversion.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "platform/core/ZRLog.h"

#include <cmath>

using namespace zr::csl;

namespace {

bool cslElementTextIsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QString numberText(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

// Splits a page number at its last non-digit: "e101" gives "e" and "101".
std::pair<QString, QString> prefixAndNumber(const QString& part)
{
    qsizetype split = part.size();
    while (split > 0 && cslElementTextIsDigit(part.at(split - 1)))
        --split;
    return {part.left(split), part.mid(split)};
}

} // namespace

void ZRCSLElement::appendTextOrLabelToString(ZRCSLStyledText& string)
{
    const Kind elementKind = kind();
    ZRCSLStyledText text;
    if (elementKind == Kind::Text)
        text = styledStringForText();
    else if (elementKind == Kind::Number)
        text = ZRCSLStyledText(stringForNumber());
    else if (elementKind == Kind::Label)
        text = ZRCSLStyledText(stringForLabel());
    else if (elementKind == Kind::Key || elementKind == Kind::Layout)
        return;
    else
        text = ZRCSLStyledText(QStringLiteral("ERROR_TEXT_LABEL"));
    if (text.isEmpty())
        return;
    applyTextCaseToStyledString(text);
    if (elementKind == Kind::Text && hasAttribute(QStringLiteral("term"))
        && !hasAttribute(QStringLiteral("text-case")) && termStartsSentence(string))
        text.convertToSentenceCase();
    applyStripPeriodsToStyledString(text);
    text.applyFormatting(styles(), stylesSetBackToNormal());
    string.append(text);
}

bool ZRCSLElement::termStartsSentence(const ZRCSLStyledText& string)
{
    ZRCSLCitationItem* item = m_citationItem;
    // An in-text cite runs on inside the sentence that cites it; a
    // bibliography entry's terms are as the style writes them.
    if (!item || !m_citationMode || item->sortContext())
        return false;
    const ZRCSLNode* styleRoot = item->cslStyle() ? item->cslStyle()->rootElement() : nullptr;
    if (!styleRoot || styleRoot->attributeValue(QStringLiteral("class")) == QLatin1String("in-text"))
        return false;
    const QString& text = string.string();
    qsizetype end = text.size();
    while (end > 0 && isWhitespace(text.at(end - 1)))
        --end;
    // A note's citation starts with its first cite.
    if (end == 0)
        return item->indexInCitation() == 0;
    // A sentence may end inside a quotation ("He said “Please work.”").
    qsizetype mark = end;
    while (mark > 0 && QStringView(u"\u201D\u2019\u00BB\u203A\"'").contains(text.at(mark - 1)))
        --mark;
    const ZRCSLElement* top = root();
    return top->m_buildState && top->m_buildState->citePrefixEnd == text.size() && mark > 0
        && isEndOfSentencePunctuation(text.at(mark - 1));
}

ZRCSLStyledText ZRCSLElement::styledStringForText() const
{
    ZRCSLStyledText text;
    if (hasAttribute(QStringLiteral("term"))) {
        text = ZRCSLStyledText(termWithName(attribute(QStringLiteral("term"))).value_or(QString()));
        text.markPeriodNotEndOfSentence(0, text.length());
    } else if (hasAttribute(QStringLiteral("value"))) {
        // A style's value may carry markup, as the item's values do.
        const QString value = attribute(QStringLiteral("value"));
        text = value.contains(u'<') ? ZRCSLStyledText::fromHTML(value) : ZRCSLStyledText(value);
    } else if (hasAttribute(QStringLiteral("variable"))) {
        const QString variable = attribute(QStringLiteral("variable"));
        QVariant value;
        if (m_citationItem) {
            value = hasAttribute(QStringLiteral("form"))
                ? m_citationItem->valueForCSLVariableKey(variable, attribute(QStringLiteral("form")))
                : m_citationItem->valueForCSLVariableKey(variable);
        }
        if (variable == QLatin1String("page") && value.metaType().id() == QMetaType::QString)
            value = adjustedPageStringWithString(value.toString());
        if (!value.isValid()) {
            // No value: nothing.
        } else if (value.metaType() == QMetaType::fromType<ZRMutableStyledString>()) {
            text = ZRCSLStyledText::fromStyledString(value.value<ZRMutableStyledString>());
        } else if (value.metaType() == QMetaType::fromType<ZRAttributedString>()) {
            text = ZRCSLStyledText::fromStyledString(
                ZRMutableStyledString::styledStringFromAttributedString(value.value<ZRAttributedString>()));
        } else if (isNumberValue(value)) {
            text = ZRCSLStyledText(numberText(value));
        } else {
            text = ZRCSLStyledText(value.toString());
        }
        // A label stands for authors and year: the year suffix goes after it.
        ZRCSLCitationItem* item = m_citationItem;
        if (variable == CSLCitationLabelVariableName && !text.isEmpty() && item && !item->sortContext()) {
            if (const std::optional<qint64> year = item->citationLabelYear()) {
                item->elementDidAddYearOutput(this, *year);
                if (item->yearSuffixInteger() != 0 && !item->yearSuffixRenderedExplicitely()
                    && !item->yearSuffixShown()) {
                    text.append(zr::lowercaseCodeWithInteger(qint64(item->yearSuffixInteger())));
                    item->setYearSuffixShown(true);
                }
            }
        }
    } else {
        text = ZRCSLStyledText(QStringLiteral("ERROR_TEXT"));
    }
    substituteQuotesInStyledString(text);
    // What the quotes left of the typewriter quotes are apostrophes; without
    // a locale (and its quotes) they stay as written.
    if (m_citationItem && m_citationItem->cslLocale()) {
        const QString& characters = text.string();
        for (qsizetype i = characters.indexOf(u'\''); i >= 0; i = characters.indexOf(u'\'', i + 1))
            text.setCharacter(i, u'\u2019');
    }
    return text;
}

QString ZRCSLElement::stringForNumber() const
{
    const QString variable = m_collectedVariables.isEmpty() ? QString() : m_collectedVariables.last();
    const QVariant value = m_citationItem ? m_citationItem->valueForCSLVariableKey(variable) : QVariant();
    const QString form = attribute(QStringLiteral("form"));
    const ZRCSLLocale* locale = m_citationItem ? m_citationItem->cslLocale().get() : nullptr;
    // An ordinal agrees with the gender of the variable's term ("1re
    // édition", "1er volume").
    const QString gender = locale && form.contains(QLatin1String("ordinal")) ? locale->genderOfTerm(variable) : QString();
    auto inForm = [&form, &gender, locale](quint64 number) {
        if (form == QLatin1String("ordinal"))
            return locale ? locale->ordinalWithInteger(number, gender) : QString::number(number);
        if (form == QLatin1String("long-ordinal"))
            return locale ? locale->longOrdinalWithInteger(number, gender) : QString::number(number);
        if (form == QLatin1String("roman"))
            return number >= 6000 ? QString::number(number) : romanString(qint64(number));
        return QString::number(number);
    };
    if (isNumberValue(value)) {
        // A number value is one number; its sign is no part of what a
        // number node writes.
        const double number = std::abs(value.toDouble());
        if (number == std::floor(number) && number < 1e18)
            return inForm(quint64(number));
        return numberText(value);
    }
    if (value.metaType().id() != QMetaType::QString)
        return QStringLiteral("undefined");

    // A text that is not numbers alone is written as it stands ("2nd ed.",
    // "version 2"); of a numeric text each number is written in the form,
    // except those with a prefix or suffix ("2E" stays "2E"), and the
    // separators stay as written ("2, 3" gives "2nd, 3rd").
    const QString text = value.toString();
    if (!isNumericText(text))
        return text;
    QString result;
    for (const NumericPiece& piece : numericPieces(text)) {
        bool digitsOnly = !piece.separator && piece.text.size() <= 18;
        for (qsizetype i = 0; digitsOnly && i < piece.text.size(); ++i)
            digitsOnly = cslElementTextIsDigit(piece.text.at(i));
        result += digitsOnly ? inForm(piece.text.toULongLong()) : piece.text;
    }
    return result;
}

QString ZRCSLElement::stringForLabel() const
{
    const QString variable = m_collectedVariables.isEmpty() ? QString() : m_collectedVariables.last();
    return termWithName(variable).value_or(QString());
}

std::optional<QString> ZRCSLElement::termWithName(const QString& name) const
{
    const ZRCSLCitationItem* item = m_citationItem;
    const ZRCSLLocale* locale = item ? item->cslLocale().get() : nullptr;
    // Several pages or locators: a range or list ("12-15", "3, 7"), or two
    // joined by "&" or by the word "and", in English or the locale's words.
    auto holdsSeveral = [locale](const QString& value) {
        if (pageValueIsPlural(value) || value.contains(u'&'))
            return true;
        const QString spaced = u' ' + value + u' ';
        if (spaced.contains(QLatin1String(" and ")))
            return true;
        const QString localeAnd = locale ? locale->termWithName(QStringLiteral("and")) : QString();
        return !localeAnd.isEmpty() && spaced.contains(u' ' + localeAnd + u' ');
    };
    QString term = name;
    bool plural = false;
    if (name == CSLLocatorVariableName) {
        const QVariant locator = item ? item->valueForCSLVariableKey(CSLLocatorVariableName) : QVariant();
        if (!locator.isValid())
            return std::nullopt;
        term = item->valueForCSLVariableKey(QStringLiteral("label")).toString();
        plural = holdsSeveral(locator.toString());
    } else if (name == CSLEditorTranslatorVariableName || ZRCSLConstants::isNameVariable(name)) {
        const std::optional<ZRCSLNameSourceList> names = namesForVariable(name);
        plural = names && names->size() > 1;
    } else if (name == QLatin1String("accessed")) {
        if (!item || !item->valueForCSLVariableKey(name).isValid())
            return std::nullopt;
    } else if (name == QLatin1String("no date")) {
        if (suppressYear())
            return std::nullopt;
    } else if (name == QLatin1String("page")) {
        const QVariant page = item ? item->valueForCSLVariableKey(name) : QVariant();
        plural = page.isValid() && holdsSeveral(page.toString());
    }
    // A label may fix the number whatever the value holds.
    if (kind() == Kind::Label) {
        const QString pluralAttribute = attribute(QStringLiteral("plural"));
        if (pluralAttribute == QLatin1String("always"))
            plural = true;
        else if (pluralAttribute == QLatin1String("never"))
            plural = false;
    }
    if (!locale)
        return QStringLiteral("");
    return locale->termWithName(term, attribute(QStringLiteral("form")), plural);
}

bool ZRCSLElement::pageValueIsPlural(const QString& value)
{
    return containsPageRangeSeparator(value);
}

QString ZRCSLElement::adjustedPageStringWithString(const QString& page) const
{
    if (!m_options.contains(QStringLiteral("page-range-format")))
        return page;
    QString text = page;
    text.remove(u' ');
    QString result;
    qsizetype i = 0;
    // Ranges are listed with commas or semicolons, or joined by an
    // ampersand ("142-145 & 235"), which keeps a space on each side.
    auto isListSeparator = [](QChar c) { return c == u',' || c == u';' || c == u'&'; };
    while (i < text.size()) {
        qsizetype end = i;
        while (end < text.size() && !isListSeparator(text.at(end)))
            ++end;
        result += adjustedPageRangeWithString(text.mid(i, end - i));
        i = end;
        qsizetype separatorsEnd = i;
        while (separatorsEnd < text.size() && isListSeparator(text.at(separatorsEnd)))
            ++separatorsEnd;
        if (separatorsEnd > i) {
            const QString separators = text.mid(i, separatorsEnd - i);
            result += separators.startsWith(u'&') ? u' ' + separators + u' ' : separators + u' ';
            i = separatorsEnd;
        }
    }
    return result;
}

QString ZRCSLElement::adjustedPageRangeWithString(const QString& range) const
{
    const auto format = m_options.constFind(QStringLiteral("page-range-format"));
    if (format == m_options.constEnd())
        return range;

    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= range.size(); ++i) {
        if (i == range.size() || isPageRangeSeparator(range.at(i))) {
            parts.append(range.mid(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 2)
        return range;
    auto [firstPrefix, firstNumber] = prefixAndNumber(parts.at(0));
    auto [secondPrefix, secondNumber] = prefixAndNumber(parts.at(1));
    // Pages of different series ("N110-5", "123N110-N5") are not one range.
    if (firstPrefix != secondPrefix)
        return range;
    if (firstNumber.isEmpty() || secondNumber.isEmpty())
        return range;
    // Page numbers beyond 18 digits are not page numbers.
    if (firstNumber.size() > 18 || secondNumber.size() > 18)
        return range;

    const qsizetype m1 = firstNumber.size();
    if (secondNumber.size() < m1)
        secondNumber = firstNumber.left(m1 - secondNumber.size()) + secondNumber;
    const qsizetype m2 = secondNumber.size();
    const qint64 x1 = firstNumber.toLongLong();
    const qint64 x2 = secondNumber.toLongLong();
    if (x2 < x1)
        return range;

    // "chicago" is the rule of the Chicago Manual's 15th edition, which
    // writes four-digit ranges in full when three digits change; the 16th
    // edition drops that rule. Both write ranges that start below 100 or at a
    // multiple of 100 in full, keep only the changed part from 101 to 109 (of
    // each hundred), and at least two digits beyond.
    QString style = *format;
    qsizetype minimumDigits = 1;
    if (style == QLatin1String("chicago") || style == QLatin1String("chicago-15")
        || style == QLatin1String("chicago-16")) {
        const bool fourDigitRule = style != QLatin1String("chicago-16");
        if (x1 < 100 || x1 % 100 == 0
            || (fourDigitRule && m1 == 4 && m2 == 4 && firstNumber.left(2) != secondNumber.left(2))) {
            style = QStringLiteral("expanded");
        } else {
            style = QStringLiteral("minimal");
            minimumDigits = x1 % 100 < 10 ? 1 : 2;
        }
    } else if (style == QLatin1String("minimal-two")) {
        style = QStringLiteral("minimal");
        minimumDigits = 2;
    }
    const ZRCSLLocale* locale = m_citationItem ? m_citationItem->cslLocale().get() : nullptr;
    QString delimiter = locale ? locale->termWithName(QStringLiteral("page-range-delimiter")) : QString();
    if (delimiter.isEmpty())
        delimiter = QStringLiteral("\u2013");

    // A range the format shortens nothing of is still joined by the
    // locale's delimiter.
    if (style == QLatin1String("expanded"))
        return firstPrefix + firstNumber + delimiter + secondPrefix + secondNumber;
    if (style == QLatin1String("minimal")) {
        qsizetype i = 1;
        while (i < m1 && firstNumber.startsWith(secondNumber.left(i)))
            ++i;
        const qsizetype kept = std::min(std::max(m2 + 1 - i, minimumDigits), m2);
        return firstPrefix + firstNumber + delimiter + secondNumber.right(kept);
    }
    return range;
}

bool ZRCSLElement::titleCaseApplies() const
{
    // A term or a style's own value is the style's text, cased as it asks.
    const ZRCSLCitationItem* item = m_citationItem;
    if (!item || kind() == Kind::Label || hasAttribute(QStringLiteral("term")) || hasAttribute(QStringLiteral("value")))
        return true;
    const QString language = item->valueForCSLVariableKey(QStringLiteral("language")).toString().trimmed();
    if (!language.isEmpty())
        return language.startsWith(QLatin1String("en"), Qt::CaseInsensitive);
    // A style's own locale element may carry no language; the file locale
    // after it does.
    for (std::shared_ptr<const ZRCSLLocale> locale = item->cslLocale(); locale; locale = locale->fallbackLocale()) {
        const QString identifier = locale->localeIdentifier();
        if (!identifier.isEmpty())
            return identifier.startsWith(QLatin1String("en"), Qt::CaseInsensitive);
    }
    return true;
}

void ZRCSLElement::applyTextCaseToStyledString(ZRCSLStyledText& string) const
{
    const QString textCase = hasAttribute(QStringLiteral("text-case")) ? attribute(QStringLiteral("text-case"))
                                                                       : m_options.value(QStringLiteral("text-case"));
    if (textCase.isEmpty())
        return;
    if (textCase == QLatin1String("lowercase"))
        string.convertToLowercase();
    else if (textCase == QLatin1String("uppercase"))
        string.convertToUppercase();
    // A text all in capitals is first set in lower case for sentence case
    // ("DNA REPAIR" gives "Dna repair"); otherwise the first word takes a
    // capital only when it has none ("iPhone", "eBay" stay as written).
    else if (textCase == QLatin1String("capitalize-first") || textCase == QLatin1String("sentence")) {
        if (textCase == QLatin1String("sentence") && zr::isAllUpperCase(string.string()))
            string.convertToLowercase();
        if (firstWordIsLowercase(string.string()))
            string.convertToSentenceCase();
    }
    // Capitalize-all is title case without its stop words.
    else if (textCase == QLatin1String("capitalize-all"))
        string.convertToTitleCase(false);
    else if (textCase == QLatin1String("title")) {
        if (titleCaseApplies())
            string.convertToTitleCase();
    } else
        ZRLogInfo(QStringLiteral("Unsupported text-case conversion:%1").arg(textCase));
}

QString ZRCSLElement::stringByApplyingTextCaseToString(const QString& text) const
{
    const QString textCase = hasAttribute(QStringLiteral("text-case")) ? attribute(QStringLiteral("text-case"))
                                                                       : m_options.value(QStringLiteral("text-case"));
    if (textCase.isEmpty())
        return text;
    if (textCase == QLatin1String("lowercase"))
        return text.toLower();
    if (textCase == QLatin1String("uppercase"))
        return text.toUpper();
    if (textCase == QLatin1String("capitalize-first") || textCase == QLatin1String("sentence")) {
        const QString lowered
            = textCase == QLatin1String("sentence") && zr::isAllUpperCase(text) ? text.toLower() : text;
        return firstWordIsLowercase(lowered) ? sentenceCase(lowered) : lowered;
    }
    if (textCase == QLatin1String("capitalize-all"))
        return titleCase(text, {}, false);
    if (textCase == QLatin1String("title")) {
        return titleCaseApplies() ? titleCase(text) : text;
    }
    ZRLogInfo(QStringLiteral("Unsupported text-case conversion:%1").arg(textCase));
    return text;
}

void ZRCSLElement::applyStripPeriodsToStyledString(ZRCSLStyledText& string) const
{
    if (attribute(QStringLiteral("strip-periods")) == QLatin1String("true"))
        string.removeAll(u'.');
}

QString ZRCSLElement::stringByApplyingStripPeriodsToString(const QString& text) const
{
    if (attribute(QStringLiteral("strip-periods")) != QLatin1String("true"))
        return text;
    QString stripped = text;
    stripped.remove(u'.');
    return stripped;
}
