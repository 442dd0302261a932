#pragma once

#include "ZRFoundation/fetch/parsers/ZRWebParser.h"

#include <QList>
#include <QUrl>

#include <chrono>

// Finds the address of an article's PDF on its page. A host with rules from
// the rule file "PDFParserRules" is walked expression by expression, possibly
// through intermediate pages; otherwise, or when the walk found nothing, the
// page is searched in stages: the meta and link tags that name a PDF, then
// every attribute that mentions "pdf" or "acrobat", then the links next to
// text that mentions "pdf". Each stage turns what it found into absolute
// candidate addresses, drops those the rule file "PDFParserURLExclusions"
// names and those that are not http or https addresses of the outside world,
// and asks the server about the rest side by side, reading only the answers'
// heads: the first PDF answer decides, and its final address is the result.
//
// Patterns and expressions of the rule files come from a remote host: each
// pattern is matched under a step limit and each expression evaluated under
// an operation limit; one that fails or runs out is logged and selects or
// excludes nothing. A run ends without a PDF after runTimeLimit in all.
class ZRWebParserOperationPDF : public ZRWebParserOperation {
public:
    using ZRWebParserOperation::ZRWebParserOperation;

    // The time each candidate's question may take.
    static constexpr std::chrono::seconds candidateTimeout{10};
    // The operations a rule expression may take on one page.
    static constexpr qint64 ruleXPathOperationLimit = 20000000;
    // The whole run's bound (60 s unless a test sets another).
    static std::chrono::milliseconds runTimeLimit();
    static void setRunTimeLimit(std::chrono::milliseconds limit);

    QString className() const override;
    void performOperation() override;
    void parseDOMSource() override;

    // The candidates of the nodes: their texts (src, href and content always,
    // others when they hold ".pdf" or "/"), made absolute against the page's
    // address (a path from the server's root; ports 80 and 443 left out), the
    // PDF-looking ones first, without repeats.
    QList<QUrl> urlsForAttributeNodes(const QList<ZRXMLNode>& nodes) const;
    // The addresses that no exclusion pattern of "ALL" or of their host names.
    QList<QUrl> filterURLs(const QList<QUrl>& urls) const;
    // YES when the address was tried already in this run; otherwise it is
    // recorded as tried.
    bool urlHasBeenChecked(const QUrl& url);

    QUrl pdfURL() const;
    QList<QUrl> checkedURLs() const;
    bool metaNodesChecked() const { return m_metaNodesChecked; }
    bool attributesChecked() const { return m_attributesChecked; }
    bool surroundingChecked() const { return m_surroundingChecked; }

private:
    bool timeIsUp() const;
    // The rule walk: true when it found the PDF.
    bool followHostRules(const QStringList& expressions);
    // Asks about the candidates as one batch: true when one answered a PDF.
    bool checkMimeTypesOfURLs(const QList<QUrl>& urls);
    QList<ZRXMLNode> metaAndLinkNodes() const;
    QList<ZRXMLNode> attributeNodes() const;
    QList<ZRXMLNode> surroundingNodes() const;
    void setPdfURL(const QUrl& url);

    std::chrono::steady_clock::time_point m_deadline;
    QUrl m_pageURL;
    bool m_metaNodesChecked = false;
    bool m_attributesChecked = false;
    bool m_surroundingChecked = false;
    bool m_done = true;
    mutable std::mutex m_pdfMutex;
    QUrl m_pdfURL;
    QList<QUrl> m_checkedURLs;
};

class ZRWebParserPDF : public ZRWebParser {
public:
    ZRWebParserPDF() = default;
    QString className() const override;
    QString name() const override;
    QString shortName() const override;
    QString pluginOperationClass() const override;

    // The two rule files, read once per process; empty without a file.
    virtual QVariantMap pdfParserRules() const;
    virtual QVariantMap pdfParserURLExclusions() const;
    // Forgets both (tests, after storing new copies).
    static void forgetPDFParserRules();

protected:
    void init() override;
    std::shared_ptr<ZRWebParserOperation> makeOperation(const std::weak_ptr<ZROperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer) override;
};
