#pragma once

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/parsers/ZRWebParser.h"
#include "ZRFoundation/model/publication/ZRLightPublication.h"

#include <QList>
#include <QPair>
#include <QString>

#include <memory>

// One meta element of a page: its name (the name attribute, else the property
// attribute) in lower case, and its content unchanged.
using ZRWebParserMetaPair = QPair<QString, QString>;

// Reads the bibliographic meta elements of a page (citation_, Dublin Core,
// Wolters Kluwer, PRISM, OpenURL, Open Graph and NCBI names) into one new
// temporary publication, each pair through the import's mapping of its
// family, and rates how many pairs it understood: 11 or more 75, 6 to 10 50,
// 4 or 5 25, fewer 0.
class ZRWebParserOperationDublinCore : public ZRWebParserOperation {
public:
    using ZRWebParserOperation::ZRWebParserOperation;

    QString className() const override;
    void performOperation() override;
    void parseDOMSource() override;

    // The meta pairs of the document in document order; empty (with the
    // XPath error, when there is one) for a page without them.
    static QList<ZRWebParserMetaPair> parseDOMDocumentForMetatags(
        const ZRXMLDocument& document, ZRError* error = nullptr);
    // Fills the publication from the pairs; the rating when asked for (left
    // alone for 3 or fewer pairs of a known family). Answers how many pairs
    // belonged to a known family.
    static qsizetype parseSourceNodes(
        const QList<ZRWebParserMetaPair>& pairs, const std::shared_ptr<ZRPublication>& publication, qint64* quality);
    static qsizetype parseSourceNodes(
        const QList<ZRWebParserMetaPair>& pairs, ZRLightPublication& publication, qint64* quality);
    // One new temporary publication (type and subtype 999) filled and
    // consolidated, its quality the rating when asked for.
    static QList<std::shared_ptr<ZRPublication>> parseSourceNodes(
        const QList<ZRWebParserMetaPair>& pairs, qint64* quality);
    // One light publication filled, neither consolidated nor rated.
    static QList<ZRLightPublication> lightParseSourceNodes(const QList<ZRWebParserMetaPair>& pairs, qint64* quality);
    // The document's pairs read into a publication, without a rating; empty
    // for a null document.
    static QList<std::shared_ptr<ZRPublication>> parsePublicationsFromDublinCoreDocument(
        const ZRXMLDocument& document, ZRError* error = nullptr);
    static QList<ZRLightPublication> parseLightPublicationsFromDublinCoreDocument(
        const ZRXMLDocument& document, ZRError* error = nullptr);
    // The rating of that many understood pairs; negative: none is written.
    static qint64 ratingForPairCount(qsizetype count);

    // The publications of `results` (held there as object references).
    QList<std::shared_ptr<ZRPublication>> parsedPublications() const;
    QList<ZRWebParserMetaPair> metaTags() const;
    void setMetaTags(const QList<ZRWebParserMetaPair>& tags);

private:
    mutable std::mutex m_tagsMutex;
    QList<ZRWebParserMetaPair> m_metaTags;
};

class ZRWebParserDublinCore : public ZRWebParser {
public:
    ZRWebParserDublinCore() = default;
    QString className() const override;
    QString name() const override;
    QString shortName() const override;
    QString pluginOperationClass() const override;

protected:
    void init() override;
    std::shared_ptr<ZRWebParserOperation> makeOperation(const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer) override;
};
