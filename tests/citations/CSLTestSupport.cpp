/*
 * Builds the styles, locales and items that citation tests work on, and captures log output. The
 * style helpers are layered: layoutStyle() wraps its layout for style(), which adds the root
 * element and hands the text to document() for parsing. The text and HTML helpers create a fresh
 * item for each call through item(), so nothing set on one item carries over to the next
 * rendering.
 */
#include "tests/citations/CSLTestSupport.h"

#include <gtest/gtest.h>

namespace csltest {

// Records a failure but does not stop the test, so callers may receive null.
std::shared_ptr<const ZRCSLDocument> document(const QString& xml)
{
    ZRError error;
    std::shared_ptr<const ZRCSLDocument> parsed = ZRCSLDocument::documentWithString(xml, &error);
    EXPECT_TRUE(parsed) << error.localizedDescription().toStdString();
    return parsed;
}

std::shared_ptr<const ZRCSLDocument> style(const QString& body, const QString& rootAttributes)
{
    // Both values are filled in by one arg() call, so a "%1" inside the body is not taken for a
    // placeholder.
    return document(QStringLiteral("<style xmlns=\"http://purl.org/net/xbiblio/csl\" class=\"in-text\" "
                                   "version=\"1.0\" %1>%2</style>")
                        .arg(rootAttributes, body));
}

std::shared_ptr<const ZRCSLDocument> layoutStyle(
    const QString& layout, const QString& macros, const QString& layoutAttributes)
{
    // Macros come first, then the same layout and attributes are used for both outputs.
    return style(QStringLiteral("%1<citation><layout %3>%2</layout></citation>"
                                "<bibliography><layout %3>%2</layout></bibliography>")
                     .arg(macros, layout, layoutAttributes));
}

// A null style or a missing element leads to an empty list plus a recorded failure, not a null
// access.
QList<const ZRCSLNode*> sortKeys(const std::shared_ptr<const ZRCSLDocument>& style)
{
    const ZRCSLNode* citation = style ? style->rootElement()->elementForName(QStringLiteral("citation")) : nullptr;
    const ZRCSLNode* sort = citation ? citation->elementForName(QStringLiteral("sort")) : nullptr;
    EXPECT_TRUE(sort) << "the style's citation has no sort";
    return sort ? sort->elementsForName(QStringLiteral("key")) : QList<const ZRCSLNode*>();
}

std::shared_ptr<ZRCSLLocale> english()
{
    std::shared_ptr<ZRCSLLocale> locale = ZRCSLLocale::localeWithIdentifier(QStringLiteral("en-US"));
    EXPECT_TRUE(locale && locale->localeElement()) << "the en-US locale file is missing";
    return locale;
}

std::shared_ptr<ZRCSLLocale> locale(const QString& innerXML, std::shared_ptr<ZRCSLLocale> fallback)
{
    const std::shared_ptr<const ZRCSLDocument> parsed = document(
        QStringLiteral("<locale xmlns=\"http://purl.org/net/xbiblio/csl\" version=\"1.0\">%1</locale>").arg(innerXML));
    std::shared_ptr<ZRCSLLocale> made = ZRCSLLocale::localeWithXMLElement(parsed ? parsed->rootElement() : nullptr);
    made->setFallbackLocale(std::move(fallback));
    return made;
}

std::shared_ptr<ZRCSLCitationItem> item(const std::shared_ptr<const ZRCSLDocument>& style, const QString& json,
    const QString& cite, std::shared_ptr<ZRCSLLocale> locale)
{
    std::shared_ptr<ZRCSLCitationItem> made
        = ZRCSLCitationItem::citationItemWithCitationItemSource(ZRCSLJSONItem::fromJSON(json, cite));
    made->setCslStyle(style);
    // The parameter hides the function of the same name here. English is loaded only when no
    // locale was passed.
    made->setCslLocale(locale ? locale : english());
    return made;
}

QString citationText(const std::shared_ptr<const ZRCSLDocument>& style, const QString& json, const QString& cite,
    std::shared_ptr<ZRCSLLocale> locale)
{
    return item(style, json, cite, std::move(locale))->citationOutput().string();
}

QString citationHTML(const std::shared_ptr<const ZRCSLDocument>& style, const QString& json, const QString& cite,
    std::shared_ptr<ZRCSLLocale> locale)
{
    return item(style, json, cite, std::move(locale))->citationOutput().htmlString();
}

QString bibliographyText(
    const std::shared_ptr<const ZRCSLDocument>& style, const QString& json, std::shared_ptr<ZRCSLLocale> locale)
{
    return item(style, json, {}, std::move(locale))->bibliographyOutput().string();
}

// Adds the info flag to the current level and takes over the log sink. Only one of these should
// live at a time, because the destructor clears the sink and does not restore an earlier one.
CapturedLog::CapturedLog()
    : m_previousLevel(zrLogLevel.load())
{
    zrLogLevel.store(m_previousLevel | ZRLogFlagInfo);
    zr::log::setSink([this](ZRLogFlag, const QString& line) {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_lines.append(line);
    });
}

CapturedLog::~CapturedLog()
{
    // The sink holds a pointer to this object, so it is removed before the members are destroyed.
    zr::log::setSink({});
    zrLogLevel.store(m_previousLevel);
}

QStringList CapturedLog::lines()
{
    // Flushing must come before locking: the sink takes the same mutex for every line, and waiting
    // for it with the lock held would never end.
    zr::log::flush();
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

// Counts lines, not occurrences: a line holding the fragment twice adds one.
int CapturedLog::count(const QString& fragment)
{
    int found = 0;
    for (const QString& line : lines()) {
        if (line.contains(fragment))
            ++found;
    }
    return found;
}

} // namespace csltest
