// Dates in the element tree: building a date node (merging a localized date
// with the locale's date format) and rendering it.
#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/citations/ZRCSLCitationItem.h"
#include "ZRFoundation/citations/ZRCSLElement.h"
#include "ZRFoundation/citations/ZRCSLLocale.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "platform/core/ZRLog.h"

#include <algorithm>

#include <QHash>
#include <QVarLengthArray>

// Prepares the parts of a date node and then writes them, either as display text or as a sort key
// in year, month, day order. buildDate leaves the parts in m_children; for a localized date they
// stand in the locale's order, with a style's part of the same name nested as the only child of
// the locale's. appendDateToString settles order, delimiters and the split of a range, and calls
// appendDatePartToString for each part with flags for the date and affixes to write. The citation
// item supplies the values and remembers whether the year suffix was shown, so rendering also
// changes the item.
void ZRCSLElement::buildDate()
{
    buildWithXMLChildren(m_xmlElement ? m_xmlElement->children() : QList<const ZRCSLNode*>());
    // Without a form the style's own parts are final. With a form the locale must know it, or the
    // node loses its parts and can render only a date given as text.
    if (!hasAttribute(QStringLiteral("form")))
        return;
    const ZRCSLLocale* locale = m_citationItem ? m_citationItem->cslLocale().get() : nullptr;
    const ZRCSLNode* localeDate = locale ? locale->dateElementWithForm(attribute(QStringLiteral("form"))) : nullptr;
    if (!localeDate) {
        replaceChildren({});
        return;
    }

    // The style's own date attributes win; the locale supplies the others.
    QList<ZRCSLNode::Attribute> added;
    for (const ZRCSLNode::Attribute& localeAttribute : localeDate->attributes()) {
        if (!m_xmlElement->hasAttribute(localeAttribute.name))
            added.append(localeAttribute);
    }
    if (!added.isEmpty())
        setXMLElement(m_xmlElement->copyWithAddedAttributes(added));

    // Collected before the second build below puts the locale's parts in m_children; the shared
    // pointers keep the style's parts alive. Of two style parts with one name, the later stays.
    QHash<QString, std::shared_ptr<ZRCSLElement>> styleParts;
    for (const std::shared_ptr<ZRCSLElement>& part : std::as_const(m_children))
        styleParts.insert(part->attribute(QStringLiteral("name")), part);

    buildWithXMLChildren(localeDate->children());
    QString wanted = attribute(QStringLiteral("date-parts"));
    if (wanted.isEmpty())
        wanted = QStringLiteral("year-month-day");
    // A substring test: "year-month" contains "year" and "month" but not "day", so the day part
    // goes. The setting only selects; the order remains the locale's.
    std::erase_if(m_children, [&wanted](const std::shared_ptr<ZRCSLElement>& part) {
        return !wanted.contains(part->attribute(QStringLiteral("name")), Qt::CaseInsensitive);
    });
    for (const std::shared_ptr<ZRCSLElement>& part : std::as_const(m_children)) {
        // Lookup runs from the locale's parts, so a style part whose name the locale lacks, or
        // that date-parts left out, does not render.
        const std::shared_ptr<ZRCSLElement> stylePart = styleParts.value(part->attribute(QStringLiteral("name")));
        if (stylePart)
            part->replaceChildren({stylePart});
    }
}

// Tries three ways in turn: plain text in place of a date, a range split in two, and the single
// date. The first two return early, so the loop at the end also serves sort keys and ranges whose
// shown parts do not differ.
void ZRCSLElement::appendDateToString(ZRCSLStyledText& string)
{
    // A suppressed year takes every date of the cite with it.
    if (suppressYear())
        return;
    const QString variable = m_effectiveVariables.isEmpty() ? QString() : m_effectiveVariables.first();
    // A date the item gives as text alone ("in press") renders as written,
    // in place of the parts.
    if (m_citationItem && !variable.isEmpty()) {
        // Only a string that does not parse as a date code is taken as text; a code, or a value
        // already held as a composed date, goes on to the parts.
        const QVariant value = m_citationItem->valueForCSLVariableKey(variable);
        if (value.metaType().id() == QMetaType::QString
            && !ZRComposedDate::composedDateWithStringCode(value.toString())) {
            const qsizetype start = string.length();
            string.append(value.toString(), styles());
            string.markPeriodNotEndOfSentence(start, string.length() - start);
            return;
        }
    }
    const QString delimiter = attribute(QStringLiteral("delimiter"));
    const bool sortMode = m_options.contains(QStringLiteral("sort"));
    // A sort key compares year, then month, then day, whatever order the
    // locale writes them in ("2/1979" must not sort after "1998").
    QVarLengthArray<ZRCSLElement*, 8> parts;
    // Borrowed pointers, so the sort below reorders this array and leaves m_children in the
    // locale's order for display.
    for (const std::shared_ptr<ZRCSLElement>& part : m_children)
        parts.append(part.get());
    if (sortMode) {
        auto rank = [](const ZRCSLElement* part) {
            const QString partName = part->attribute(QStringLiteral("name"));
            return partName == QLatin1String("year") ? 0 : partName == QLatin1String("month") ? 1 : 2;
        };
        std::stable_sort(parts.begin(), parts.end(),
            [&rank](const ZRCSLElement* a, const ZRCSLElement* b) { return rank(a) < rank(b); });
    }
    // A delimiter follows only a part that wrote something: with day, month, year and no day, none
    // precedes the month. The length is taken after the delimiter, which therefore does not count
    // as growth.
    bool previousGrew = false;
    auto appendPart = [&](ZRCSLElement* child, int flags) {
        if (!sortMode && previousGrew)
            appendDelimiter(delimiter, string);
        const qsizetype before = string.length();
        child->appendDatePartToString(string, flags);
        previousGrew = string.length() > before;
    };

    // A range: the parts from the largest that differs between the two dates
    // down render for both, joined by that part's range delimiter; the parts
    // both dates share render once ("10–23 August 2003", "3 August–23 October
    // 2003", "Spring 1999–Summer 2001"). An open range ends in the delimiter.
    const QVariant endValue = !sortMode && m_citationItem && !variable.isEmpty()
        ? m_citationItem->valueForCSLVariableKey(zr::csl::dateRangeEndKey(variable))
        : QVariant();
    // Doubles as the test for a range: it stays empty for sort keys, without an end value, or when
    // the start cannot be read. A valid endValue implies an item, so m_citationItem needs no
    // second check.
    const std::optional<ZRComposedDate> start = endValue.isValid()
        ? ZRComposedDate::composedDateWithStringCode(m_citationItem->valueForCSLVariableKey(variable).toString())
        : std::nullopt;
    auto rank = [](const ZRCSLElement* part) {
        const QString partName = part->attribute(QStringLiteral("name"));
        return partName == QLatin1String("year") ? 0 : partName == QLatin1String("month") ? 1 : 2;
    };
    // The style's nested part is asked first, then the locale's, then the en dash applies. An
    // attribute set to an empty text counts as set and joins the dates with nothing.
    auto rangeDelimiter = [](const ZRCSLElement* part) {
        const ZRCSLElement* own = part->m_children.empty() ? part : part->m_children.back().get();
        const QString name = QStringLiteral("range-delimiter");
        return own->hasAttribute(name) ? own->attribute(name)
            : part->hasAttribute(name) ? part->attribute(name)
                                       : QStringLiteral("\u2013");
    };
    if (start) {
        const std::optional<ZRComposedDate> end = ZRComposedDate::composedDateWithStringCode(endValue.toString());
        // The rank of the largest difference: 0 year, 1 month or season, 2 day, and -1 for equal
        // dates. An end that cannot be read counts as open and takes 0, so the whole start date
        // comes before the delimiter.
        int differing = -1;
        if (!end)
            differing = 0;
        else if (end->year() != start->year())
            differing = 0;
        else if (end->month() != start->month() || end->fuzzyComponent() != start->fuzzyComponent())
            differing = 1;
        else if (end->day() != start->day())
            differing = 2;
        // The run of positions rendered for both dates. For 10 and 23 August 2003 in day, month,
        // year order, differing is 2 and the run is 0 to 0; for 3 August and 23 October it is 0 to
        // 1, and the year follows once.
        qsizetype first = -1;
        qsizetype last = -1;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (rank(parts[i]) >= differing && differing >= 0) {
                first = first < 0 ? i : first;
                last = i;
            }
        }
        // Parts of the range that the format does not keep together take
        // the whole date along.
        for (qsizetype i = first; i >= 0 && i <= last; ++i) {
            if (rank(parts[i]) < differing) {
                first = 0;
                last = parts.size() - 1;
            }
        }
        const ZRCSLElement* largest = nullptr;
        for (const ZRCSLElement* part : std::as_const(parts)) {
            if (rank(part) == differing)
                largest = part;
        }
        // Null when the dates are equal or the differing part is not shown, as with two days of
        // one year in a year-only format; the date then renders once. Otherwise this part lies in
        // the run, so first and last are valid indexes.
        if (largest) {
            const bool yearInRun = std::any_of(parts.begin() + first, parts.begin() + last + 1,
                [&rank](const ZRCSLElement* part) { return rank(part) == 0; });
            for (qsizetype i = 0; i < parts.size(); ++i) {
                // When both halves write a year, the suffix letter waits for the second:
                // "1999–2001a". An open range has no second half and keeps it on the start year.
                int flags = i >= first && i <= last && yearInRun && end ? DatePartNoYearSuffix : 0;
                // The last part's suffix is left to the end date, just as the end date's first
                // part drops its prefix, so the outer affixes frame the range once and do not
                // touch the range delimiter.
                if (i == last && end)
                    flags |= DatePartNoSuffix;
                appendPart(parts[i], flags);
                if (i != last)
                    continue;
                string.append(rangeDelimiter(largest), styles());
                // Keeps the ordinary part delimiter from following the range delimiter.
                previousGrew = false;
                for (qsizetype j = first; end && j <= last; ++j)
                    appendPart(parts[j], DatePartRangeEnd | (j == first ? DatePartNoPrefix : 0));
            }
            return;
        }
    }
    for (ZRCSLElement* child : std::as_const(parts))
        appendPart(child, 0);
}

// Writes one part, or nothing if the name is unknown or the date lacks the value. Writing nothing
// matters to the caller, which measures growth to place delimiters.
void ZRCSLElement::appendDatePartToString(ZRCSLStyledText& string, int flags)
{
    if (!m_children.empty()) {
        // The style's own part, in the place of the locale's.
        m_children.back()->appendDatePartToString(string, flags);
        return;
    }
    const QString partName = attribute(QStringLiteral("name"));
    const bool isYear = partName == QLatin1String("year");
    const bool isMonth = partName == QLatin1String("month");
    const bool isDay = partName == QLatin1String("day");
    if (!isYear && !isMonth && !isDay) {
        ZRLogInfo(QStringLiteral("Unsupported date part:%1").arg(partName));
        return;
    }

    ZRCSLCitationItem* item = m_citationItem;
    const ZRCSLElement* dateNode = m_parent;
    const QString variable
        = dateNode && !dateNode->m_effectiveVariables.isEmpty() ? dateNode->m_effectiveVariables.first() : QString();
    if (!item || variable.isEmpty())
        return;
    const QVariant value
        = item->valueForCSLVariableKey((flags & DatePartRangeEnd) ? zr::csl::dateRangeEndKey(variable) : variable);
    const std::optional<ZRComposedDate> date = value.metaType() == QMetaType::fromType<ZRComposedDate>()
        ? std::optional<ZRComposedDate>(value.value<ZRComposedDate>())
        : ZRComposedDate::composedDateWithStringCode(value.toString());
    // The year is required: a date with a month but no year renders no part at all.
    if (!date || date->year() == ZRComposedDate::undefinedComponent)
        return;
    const QString fuzzy = date->fuzzyComponent();
    // A circa mark says nothing about the month, so it cannot stand in for one; a season can, and
    // lets the month part render without a month number.
    const bool hasFuzzyMonth = !fuzzy.isEmpty() && fuzzy != ZRYearCirca;
    if (isMonth && date->month() == ZRComposedDate::undefinedComponent && !hasFuzzyMonth)
        return;
    if (isDay && date->day() == ZRComposedDate::undefinedComponent)
        return;

    const QString form = attribute(QStringLiteral("form"));
    const bool sortMode = m_options.contains(QStringLiteral("sort"));
    const ZRCSLLocale* locale = item->cslLocale().get();
    auto twoDigits = [](qint64 number) { return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0')); };
    QString text;
    if (isYear) {
        // The year is reported before any collapsing and for the start date only, so a range
        // reports one year.
        const qint64 year = date->year();
        // Sort keys ask for the years they render too, and they are not what
        // the cite shows.
        if (!item->sortContext() && !(flags & DatePartRangeEnd))
            item->elementDidAddYearOutput(this, year);
        // The offset gives years from -8000000 to 999999 seven digits, so they order as text: -50
        // becomes 8999950 and 1998 becomes 9001998. For display the order of the cases counts:
        // negative years never reach the roman form, and years up to 999 are not shortened, while
        // 2003 in short form gives "03".
        if (sortMode)
            text = QString::number(year + 9000000);
        else if (year < 0)
            text = QString::number(-year) + termWithName(QStringLiteral("bc")).value_or(QString());
        else if (form == QLatin1String("roman"))
            text = zr::csl::romanString(year).toUpper();
        else if (year <= 999)
            text = QString::number(year) + termWithName(QStringLiteral("ad")).value_or(QString());
        else if (form == QLatin1String("short"))
            text = twoDigits(year % 100);
        else
            text = QString::number(year);
        // Clearing comes before the suffix is added, so a collapsed year can still show its letter
        // alone.
        if (item->collapseYear())
            text.clear();
        if (item->yearSuffixInteger() != 0 && !item->yearSuffixRenderedExplicitely() && !(flags & DatePartNoYearSuffix)
            && (sortMode || !item->yearSuffixShown())) {
            text += zr::lowercaseCodeWithInteger(qint64(item->yearSuffixInteger()));
            // Only display marks the suffix as shown; a sort key would otherwise use it up before
            // the cite renders.
            if (!sortMode)
                item->setYearSuffixShown(true);
        }
    } else if (isMonth) {
        // The season or other text wins even if a month number is present.
        if (hasFuzzyMonth) {
            if (fuzzy == ZRMonthSpring)
                text = termWithName(QStringLiteral("season-01")).value_or(QString());
            else if (fuzzy == ZRMonthSummer)
                text = termWithName(QStringLiteral("season-02")).value_or(QString());
            else if (fuzzy == ZRMonthFall || fuzzy == ZRMonthAutumn)
                text = termWithName(QStringLiteral("season-03")).value_or(QString());
            else if (fuzzy == ZRMonthWinter)
                text = termWithName(QStringLiteral("season-04")).value_or(QString());
            else if (date->month() == ZRComposedDate::undefinedComponent)
                // The display name of a quarter or the whole year; any other
                // text as it is.
                text = date->monthNameLocalized();
            else
                text = fuzzy;
        } else {
            const qint64 month = date->month();
            // Two digits keep month 2 ("02") ahead of month 10 in a text comparison; the same
            // padding builds term names such as "month-08". A missing term leaves the text empty.
            if (sortMode || form == QLatin1String("numeric-leading-zeros"))
                text = twoDigits(month);
            else if (form == QLatin1String("numeric"))
                text = QString::number(month);
            else
                text = termWithName(QStringLiteral("month-%1").arg(twoDigits(month))).value_or(QString());
        }
    } else {
        const qint64 day = date->day();
        // An unset limit option reads as empty, not "true", so each day becomes an ordinal.
        // Without a locale the ordinal form falls through to the plain number.
        if (sortMode || form == QLatin1String("numeric-leading-zeros"))
            text = twoDigits(day);
        // Some languages write only the first of the month as an ordinal
        // ("1er octobre", "2 octobre").
        else if (form == QLatin1String("ordinal") && locale
            && (day == 1
                || locale->styleOptions().value(QStringLiteral("limit-day-ordinals-to-day-1"))
                    != QLatin1String("true")))
            // The day agrees with the gender of its month's name.
            text = locale->ordinalWithInteger(quint64(day),
                date->month() == ZRComposedDate::undefinedComponent
                    ? QString()
                    : locale->genderOfTerm(QStringLiteral("month-%1").arg(twoDigits(date->month()))));
        else
            text = QString::number(day);
    }
    // Applied before the affixes are added, so periods in a prefix or suffix survive
    // strip-periods.
    text = stringByApplyingStripPeriodsToString(stringByApplyingTextCaseToString(text));

    auto affix = [this](const QString& name) { return hasAttribute(name) ? attribute(name) : m_options.value(name); };
    if (!sortMode && !(flags & DatePartNoPrefix))
        appendPrefix(affix(QStringLiteral("prefix")), string);
    // Taken after the prefix, so only the part's own text is marked, as with the period of an
    // abbreviated month.
    const qsizetype start = string.length();
    string.append(text, styles());
    string.markPeriodNotEndOfSentence(start, string.length() - start);
    if (!sortMode && !(flags & DatePartNoSuffix))
        appendSuffix(affix(QStringLiteral("suffix")), string);
}
