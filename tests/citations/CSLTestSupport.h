#pragma once

#include "ZRFoundation/citations/ZRCSLCitationItem.h"
#include "ZRFoundation/citations/ZRCSLDocument.h"
#include "ZRFoundation/citations/ZRCSLElement.h"
#include "ZRFoundation/citations/ZRCSLJSONItem.h"
#include "ZRFoundation/citations/ZRCSLJSONName.h"
#include "ZRFoundation/citations/ZRCSLLocale.h"
#include "platform/core/ZRLog.h"
#include "tests/support/TestSupport.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <ostream>

namespace csltest {

// A CSL style document from its text; fails the test when it does not parse.
std::shared_ptr<const ZRCSLDocument> document(const QString& xml);
// A style around the given elements (macros, citation, bibliography...).
std::shared_ptr<const ZRCSLDocument> style(const QString& body, const QString& rootAttributes = {});
// A style whose citation layout is `layout` (the inner elements) and whose
// bibliography layout is the same.
std::shared_ptr<const ZRCSLDocument> layoutStyle(
    const QString& layout, const QString& macros = {}, const QString& layoutAttributes = {});
// The keys of the "sort" element of the style's citation.
QList<const ZRCSLNode*> sortKeys(const std::shared_ptr<const ZRCSLDocument>& style);

// United States English from the installed locale files.
std::shared_ptr<ZRCSLLocale> english();
// A locale over a hand-written "locale" element (its inner XML), falling back
// to `fallback`.
std::shared_ptr<ZRCSLLocale> locale(const QString& innerXML, std::shared_ptr<ZRCSLLocale> fallback = {});

// An item over CSL-JSON (the cite's fields overlaid) rendered with the style
// and locale (United States English by default).
std::shared_ptr<ZRCSLCitationItem> item(const std::shared_ptr<const ZRCSLDocument>& style, const QString& json,
    const QString& cite = {}, std::shared_ptr<ZRCSLLocale> locale = {});

// The plain text and the HTML form of a citation or bibliography output.
QString citationText(const std::shared_ptr<const ZRCSLDocument>& style, const QString& json, const QString& cite = {},
    std::shared_ptr<ZRCSLLocale> locale = {});
QString citationHTML(const std::shared_ptr<const ZRCSLDocument>& style, const QString& json, const QString& cite = {},
    std::shared_ptr<ZRCSLLocale> locale = {});
QString bibliographyText(
    const std::shared_ptr<const ZRCSLDocument>& style, const QString& json, std::shared_ptr<ZRCSLLocale> locale = {});

// Catches the log lines written while it lives.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    // Waits for queued lines first.
    QStringList lines();
    int count(const QString& fragment);

private:
    std::mutex m_lock;
    QStringList m_lines;
    uint32_t m_previousLevel;
};

} // namespace csltest
