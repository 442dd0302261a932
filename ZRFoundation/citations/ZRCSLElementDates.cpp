// Dates in the element tree: building a date node (merging a localized date
// with the locale's date format) and rendering it.
#include "ZRFoundation/citations/ZRCSLCitationItem.h"
#include "ZRFoundation/citations/ZRCSLElement.h"
#include "ZRFoundation/citations/ZRCSLLocale.h"

#include <QHash>

void ZRCSLElement::buildDate()
{
    buildWithXMLChildren(m_xmlElement ? m_xmlElement->children() : QList<const ZRCSLNode*>());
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

    QHash<QString, std::shared_ptr<ZRCSLElement>> styleParts;
    for (const std::shared_ptr<ZRCSLElement>& part : m_children)
        styleParts.insert(part->attribute(QStringLiteral("name")), part);

    buildWithXMLChildren(localeDate->children());
    QString wanted = attribute(QStringLiteral("date-parts"));
    if (wanted.isEmpty())
        wanted = QStringLiteral("year-month-day");
    QList<std::shared_ptr<ZRCSLElement>> parts;
    for (const std::shared_ptr<ZRCSLElement>& part : m_children) {
        if (wanted.contains(part->attribute(QStringLiteral("name")), Qt::CaseInsensitive))
            parts.append(part);
    }
    replaceChildren(parts);
    for (const std::shared_ptr<ZRCSLElement>& part : parts) {
        const std::shared_ptr<ZRCSLElement> stylePart = styleParts.value(part->attribute(QStringLiteral("name")));
        if (stylePart)
            part->replaceChildren({stylePart});
    }
}

void ZRCSLElement::appendDateToString(ZRCSLStyledText&)
{
    // Date rendering is not written yet; until it is, date nodes add no text
    // of their own (their prefix and suffix are still joined).
}
