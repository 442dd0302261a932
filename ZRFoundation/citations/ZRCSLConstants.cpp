/*
 * Holds the CSL option and variable names as lists, and picks from a style element the attributes
 * that its children take over. The lists are made anew on request, while the sets used for lookup
 * are built from them once, on first use, and then shared. The sets stack: the formatting options
 * are the base, the name set adds the name options, the name-part set extends the name set, and
 * the date-part set extends the base. A name added to `styleOptionNames` thus reaches all four
 * sets. `inheritableOptionsForElement` chooses a set by the element's name and leaves the
 * filtering to `optionsWithNames`.
 */
#include "ZRFoundation/citations/ZRCSLConstants.h"

QStringList ZRCSLConstants::inheritableNameElementOptionNames()
{
    return {QStringLiteral("and"), QStringLiteral("delimiter-precedes-last"), QStringLiteral("delimiter-precedes-et-al"),
        QStringLiteral("et-al-min"), QStringLiteral("et-al-use-first"), QStringLiteral("et-al-subsequent-min"),
        QStringLiteral("et-al-subsequent-use-first"), QStringLiteral("et-al-use-last"), QStringLiteral("initialize"),
        QStringLiteral("initialize-with"), QStringLiteral("name-as-sort-order"), QStringLiteral("sort-separator"), QStringLiteral("name-form"),
        QStringLiteral("name-form-sort"), QStringLiteral("name-delimiter"), QStringLiteral("names-delimiter")};
}

QStringList ZRCSLConstants::globalOptionNames()
{
    return {QStringLiteral("initialize-with-hyphen"), QStringLiteral("page-range-format"),
        QStringLiteral("demote-non-dropping-particle")};
}

QStringList ZRCSLConstants::citationSpecificOptionNames()
{
    return {QStringLiteral("disambiguate-add-names"), QStringLiteral("disambiguate-add-givenname"),
        QStringLiteral("givenname-disambiguation-rule"), QStringLiteral("disambiguate-add-year-suffix"),
        QStringLiteral("collapse"), QStringLiteral("year-suffix-delimiter"), QStringLiteral("after-collapse-delimiter"),
        QStringLiteral("near-note-distance")};
}

QStringList ZRCSLConstants::bibliographySpecificOptionNames()
{
    return {QStringLiteral("hanging-indent"), QStringLiteral("second-field-align"), QStringLiteral("line-spacing"),
        QStringLiteral("entry-spacing"), QStringLiteral("subsequent-author-substitute")};
}

QStringList ZRCSLConstants::styleOptionNames()
{
    return {QStringLiteral("font-family"), QStringLiteral("font-style"), QStringLiteral("font-variant"),
        QStringLiteral("font-weight"), QStringLiteral("text-decoration"), QStringLiteral("vertical-align"),
        QStringLiteral("display"), QStringLiteral("form")};
}

QStringList ZRCSLConstants::nameVariables()
{
    return {QStringLiteral("author"), QStringLiteral("editor"), QStringLiteral("translator"),
        QStringLiteral("recipient"), QStringLiteral("interviewer"), QStringLiteral("publisher"),
        QStringLiteral("composer"), QStringLiteral("original-publisher"), QStringLiteral("original-author"),
        QStringLiteral("container-author"), QStringLiteral("collection-editor")};
}

// The match is exact and case-sensitive: "author" is a name variable, "Author" and an empty text
// are not.
bool ZRCSLConstants::isNameVariable(const QString& variable)
{
    static const QSet<QString> names = [] {
        const QStringList list = nameVariables();
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return names.contains(variable);
}

const QSet<QString>& ZRCSLConstants::inheritableOptionNamesForElementContext()
{
    // The language runs this initialiser once even when threads arrive together, and the set is
    // const afterwards, so callers may keep the reference.
    static const QSet<QString> names = [] {
        const QStringList list = styleOptionNames();
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return names;
}

const QSet<QString>& ZRCSLConstants::inheritableOptionNamesForNameElementContext()
{
    static const QSet<QString> names = [] {
        // Works on a copy, which parts from the base set at the first insert; the options of plain
        // elements stay as they were.
        QSet<QString> set = inheritableOptionNamesForElementContext();
        for (const QString& name : inheritableNameElementOptionNames())
            set.insert(name);
        // Only a sort key sets it; a style never does.
        set.remove(QStringLiteral("name-form-sort"));
        return set;
    }();
    return names;
}

const QSet<QString>& ZRCSLConstants::inheritableOptionNamesForNamePartElementContext()
{
    static const QSet<QString> names = [] {
        // A name-part with name "family", font-weight "bold" and text-case "uppercase" passes down
        // name and font-weight; text-case is in neither this set nor those below it.
        QSet<QString> set = inheritableOptionNamesForNameElementContext();
        set.insert(QStringLiteral("name"));
        return set;
    }();
    return names;
}

const QSet<QString>& ZRCSLConstants::inheritableOptionNamesForDatePartElementContext()
{
    static const QSet<QString> names = [] {
        // Affixes and text case are inheritable from a date-part alone. One with name "month",
        // form "short" and suffix "." yields form and suffix, and its name is left out.
        QSet<QString> set = inheritableOptionNamesForElementContext();
        set.insert(QStringLiteral("form"));
        set.insert(QStringLiteral("suffix"));
        set.insert(QStringLiteral("prefix"));
        set.insert(QStringLiteral("text-case"));
        return set;
    }();
    return names;
}

ZRCSLOptions ZRCSLConstants::optionsWithNames(const QSet<QString>& names, const ZRCSLNode* element)
{
    // An attribute that is not written gets no entry, so a caller can tell it from one written as
    // empty. The map is ordered by option name, whatever the order in the element.
    ZRCSLOptions options;
    if (!element)
        return options;
    for (const ZRCSLNode::Attribute& attribute : element->attributes()) {
        if (names.contains(attribute.name))
            options.insert(attribute.name, element->attributeValue(attribute.name));
    }
    return options;
}

ZRCSLOptions ZRCSLConstants::optionsWithNames(const QStringList& names, const ZRCSLNode* element)
{
    // The set is built for this one call; code that asks often does better with one of the shared
    // sets.
    return optionsWithNames(QSet<QString>(names.cbegin(), names.cend()), element);
}

ZRCSLOptions ZRCSLConstants::inheritableOptionsForElement(const ZRCSLNode* element)
{
    if (!element)
        return {};
    const QString& name = element->name();
    if (name == QLatin1String("date-part"))
        return optionsWithNames(inheritableOptionNamesForDatePartElementContext(), element);
    if (name == QLatin1String("name") || name == QLatin1String("names"))
        return optionsWithNames(inheritableOptionNamesForNameElementContext(), element);
    if (name == QLatin1String("name-part"))
        return optionsWithNames(inheritableOptionNamesForNamePartElementContext(), element);
    // Any other element, an unknown one included, passes down formatting only: a text element with
    // prefix "(" and font-style "italic" yields just font-style.
    return optionsWithNames(inheritableOptionNamesForElementContext(), element);
}
