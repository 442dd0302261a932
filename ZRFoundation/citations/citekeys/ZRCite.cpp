/*
 * Builds single cites, writes their decorations as a "cite" element and reads them back, and
 * splits a universal key into its parts. The factories build on one another and return finished
 * values. Writing and reading are not fully symmetric: the key and the locator's type are not
 * written, so the reader gets the key from its caller and takes a locator for a page. Null texts
 * mean absent throughout, which the reader and the description both tell apart from empty ones.
 */
#include "ZRFoundation/citations/citekeys/ZRCite.h"

#include "ZRFoundation/foundation/CiteTextSupport.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "platform/xml/ZRXMLDocument.h"

namespace {

const QString keySeparator = QStringLiteral(":");

// The text of the last child named `name`; null when there is none.
QString lastChildText(const ZRXMLElement& element, const QString& name, bool* found = nullptr)
{
    const QList<ZRXMLElement> children = element.elementsForName(name);
    if (found)
        *found = !children.isEmpty();
    if (children.isEmpty())
        return {};
    // An empty element reads as the empty text, not as absent.
    const QString text = children.last().stringValue();
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

ZRCite ZRCite::citeWithCitekey(const QString& citekey)
{
    ZRCite cite;
    cite.m_citekey = citekey;
    return cite;
}

// The locator's type and text are set together or not at all. An empty page text leaves the type
// at NoLocatorType and the locator null, even if the text passed was not null.
ZRCite ZRCite::citeWithPrefix(
    const QString& prefix, const QString& suffix, const QString& pageLocator, bool suppressAuthor, bool suppressYear)
{
    ZRCite cite;
    cite.m_prefix = prefix;
    cite.m_suffix = suffix;
    if (!pageLocator.isEmpty()) {
        cite.m_locatorType = PageLocatorType;
        cite.m_locator = pageLocator;
    }
    cite.m_suppressAuthor = suppressAuthor;
    cite.m_suppressYear = suppressYear;
    return cite;
}

ZRCite ZRCite::citeWithCitekey(const QString& citekey, const QString& prefix, const QString& suffix,
    const QString& pageLocator, bool suppressAuthor, bool suppressYear)
{
    ZRCite cite = citeWithPrefix(prefix, suffix, pageLocator, suppressAuthor, suppressYear);
    cite.m_citekey = citekey;
    return cite;
}

ZRCite ZRCite::citeByAddingCitekey(const QString& citekey) const
{
    ZRCite cite = *this;
    cite.m_citekey = citekey;
    return cite;
}

// Goes through text: the element is written out, parsed again, and the root of the parsed document
// returned. writePartialXML therefore alone decides the content.
ZRXMLElement ZRCite::partialXMLRepresentation() const
{
    ZRXMLTextWriter writer;
    writePartialXML(writer);
    return ZRXMLDocument::fromString(writer.text()).rootElement();
}

// An undecorated cite still writes an empty "cite" element. The result lets ZRCiteGroup decide
// whether a whole list of such elements is worth keeping.
bool ZRCite::writePartialXML(ZRXMLTextWriter& writer) const
{
    bool any = false;
    writer.startElement(QStringLiteral("cite"));
    const auto addChild = [&](const QString& name, const QString& text) {
        // Null and empty texts are both left out, so an empty prefix comes back as null after a
        // round trip.
        if (text.isEmpty())
            return;
        writer.startElement(name);
        writer.addText(text);
        writer.endElement();
        any = true;
    };
    addChild(QStringLiteral("prefix"), m_prefix);
    addChild(QStringLiteral("suffix"), m_suffix);
    addChild(QStringLiteral("page"), m_locator);
    QString suppress;
    if (m_suppressAuthor)
        suppress += u'A';
    if (m_suppressYear)
        suppress += u'Y';
    addChild(QStringLiteral("suppress"), suppress);
    writer.endElement();
    return any;
}

ZRCite ZRCite::citeWithPartialXMLRepresentation(const ZRXMLElement& element, const QString& citekey)
{
    ZRCite cite = citeWithCitekey(citekey);
    // No element, or one without children, gives a plain cite with the locator type left at
    // NoLocatorType.
    if (element.isNull() || element.childCount() == 0)
        return cite;
    cite.m_prefix = lastChildText(element, QStringLiteral("prefix"));
    cite.m_suffix = lastChildText(element, QStringLiteral("suffix"));
    bool hasPage = false;
    // The flag is needed because the type depends on the child being there, not on its text: an
    // empty "page" gives an empty locator of page type.
    cite.m_locator = lastChildText(element, QStringLiteral("page"), &hasPage);
    // The XML does not say which type the locator had; it comes back as a page.
    if (hasPage)
        cite.m_locatorType = PageLocatorType;
    const QString suppress = lastChildText(element, QStringLiteral("suppress"));
    if (!suppress.isEmpty()) {
        // Each letter is looked for by itself, so "AY" and "YA" read the same and other letters
        // are ignored.
        cite.m_suppressAuthor = suppress.contains(u'A');
        cite.m_suppressYear = suppress.contains(u'Y');
    }
    return cite;
}

QString ZRCite::authorSurname() const
{
    return zr::substringToString(m_citekey, keySeparator);
}

QString ZRCite::yearAndHash() const
{
    return zr::substringFromString(m_citekey, keySeparator);
}

// "Smith:2010ab" leaves "2010ab", six characters, of which the first four give "2010". "Smith:ab"
// leaves only two, so there is no year.
QString ZRCite::year() const
{
    const QString yearAndHash = this->yearAndHash();
    return yearAndHash.size() >= 3 ? yearAndHash.left(yearAndHash.size() - 2) : QString();
}

// Uses the same minimum of three as year(), so the two are both present or both null: "2010ab"
// splits into "2010" and "ab" with nothing lost.
QString ZRCite::doiOrAuthorHash() const
{
    const QString yearAndHash = this->yearAndHash();
    return yearAndHash.size() >= 3 ? yearAndHash.right(2) : QString();
}

// Each value is put into its own piece before the piece is appended, so a "%1" inside a key or
// prefix is not taken for a placeholder. Absent texts are skipped, while empty ones show as ''.
QString ZRCite::description() const
{
    QString text = QStringLiteral("citekey:'%1'").arg(m_citekey);
    if (!m_prefix.isNull())
        text += QStringLiteral(" prefix:'%1'").arg(m_prefix);
    if (!m_suffix.isNull())
        text += QStringLiteral(" suffix:'%1'").arg(m_suffix);
    if (!m_locator.isNull())
        text += QStringLiteral(" page(s):'%1'").arg(m_locator);
    if (m_suppressAuthor || m_suppressYear) {
        text += QStringLiteral("  suppress:");
        if (m_suppressAuthor)
            text += u'A';
        if (m_suppressYear)
            text += u'Y';
    }
    return text;
}
