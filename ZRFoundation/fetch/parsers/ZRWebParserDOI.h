#pragma once

#include "ZRFoundation/fetch/parsers/ZRWebParser.h"

#include <QList>
#include <QString>
#include <QStringList>

// One DOI occurrence on a page: the lower-cased name of the node it came from
// ("coins" for a COinS span, the meta element's name for a meta content), the
// DOI as written, and the DOI's running weight when this occurrence counted.
struct ZRWebParserDOICandidate {
    QString name;
    QString doi;
    qint64 priority = 0;
    friend bool operator==(const ZRWebParserDOICandidate&, const ZRWebParserDOICandidate&) = default;
};

// Finds the DOI of the article a page describes: every DOI-shaped text of the
// page's attributes and texts, weighed by where it stands (a meta element's
// content 9999, a COinS span 999, anything else 1) and how often it is seen,
// and the distinct DOIs in order of weight, the best match when one stands
// out and a confidence (90, 50, 25, 10 or 0). DOIs differ only when they
// differ in more than letter case; the first spelling seen is kept.
class ZRWebParserOperationDOI : public ZRWebParserOperation {
public:
    using ZRWebParserOperation::ZRWebParserOperation;

    QString className() const override;
    void performOperation() override;
    void parseDOMSource() override;

    // The candidates of the page, highest weight first (a stable order among
    // equals: the order the nodes were visited); empty with the XPath error
    // when no node holds "10.".
    static QList<ZRWebParserDOICandidate> parseDOMDocumentForNodesWithDOI(
        const ZRXMLDocument& document, ZRError* error = nullptr);
    // The distinct DOIs of the candidates, in their order; the best match and
    // the confidence when asked for.
    static QStringList parseSourceNodes(
        const QList<ZRWebParserDOICandidate>& candidates, QString* bestMatch, qint64* quality);
    // Both in sequence, without the confidence; empty for a null document.
    static QStringList parseDOIsFromSourceDocument(
        const ZRXMLDocument& document, QString* bestMatch, ZRError* error = nullptr);
    // The node names whose values may be percent-escaped.
    static const QStringList& nodeNamesWithPotentiallyEscapedContent();

    QString bestMatchedDOI() const;
    void setBestMatchedDOI(const QString& doi);

private:
    mutable std::mutex m_doiMutex;
    QString m_bestMatchedDOI;
};

class ZRWebParserDOI : public ZRWebParser {
public:
    ZRWebParserDOI() = default;
    QString className() const override;
    QString name() const override;
    QString shortName() const override;
    QString pluginOperationClass() const override;

protected:
    void init() override;
    std::shared_ptr<ZRWebParserOperation> makeOperation(const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer) override;
};
