/*
 * Searches a page for the address of its PDF and confirms candidates by asking servers for their
 * MIME type. parseDOMSource goes through stages: rules for the page's host or, without rules, the
 * meta and link elements, then attributes that mention PDF, then links near such text. The stages
 * turn nodes into absolute URLs with urlsForAttributeNodes and hand them to checkMimeTypesOfURLs,
 * which filters them and probes them side by side. One deadline, set in performOperation, bounds
 * the whole search, and m_pdfMutex guards the URL found and the list of URLs already tried. Rules
 * and exclusions are read once and cached for all parser instances.
 */
#include "ZRFoundation/fetch/parsers/ZRWebParserPDF.h"

#include "ZRFoundation/fetch/core/ZRDataFetcher.h"
#include "ZRFoundation/fetch/core/ZRFetchRequests.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserController.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserNotifications.h"
#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "ZRFoundation/foundation/URLExtensions.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchGroup.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/regex/ZRRegex.h"

#include <QStringDecoder>

#include <atomic>
#include <condition_variable>
#include <optional>

namespace {

// Shared by all operations and atomic, so it can be changed while some are running. 60000 ms is
// one minute.
std::atomic<qint64> pdfRunTimeLimitMilliseconds{60000};

// One mutex serves both caches below, which lets forgetPDFParserRules clear them in a single step.
std::mutex& pdfRulesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// An empty optional means not read yet, while an empty map means read without rules. The
// difference keeps an empty rule set from being read again at each request.
std::optional<QVariantMap>& pdfRulesCache()
{
    static std::optional<QVariantMap> rules;
    return rules;
}

std::optional<QVariantMap>& pdfExclusionsCache()
{
    static std::optional<QVariantMap> rules;
    return rules;
}

// What the side-by-side questions of one batch found.
struct PDFProbeBatch {
    // Guards pdf and over; changed is signalled while it is held.
    std::mutex mutex;
    std::condition_variable changed;
    // Stays empty until the first PDF answer, which later answers do not replace.
    QUrl pdf;
    // Set when all probes of the batch have finished, so the waiting side can give up before the
    // deadline.
    bool over = false;
};

// A rule entry may be a list or a single text, which becomes a list of one; an invalid variant
// gives an empty list.
QStringList pdfRuleTexts(const QVariant& entry)
{
    return entry.toStringList();
}

} // namespace

std::chrono::milliseconds ZRWebParserOperationPDF::runTimeLimit()
{
    return std::chrono::milliseconds(pdfRunTimeLimitMilliseconds.load());
}

// Takes effect with the next performOperation; a running operation keeps the deadline it computed
// at its start.
void ZRWebParserOperationPDF::setRunTimeLimit(std::chrono::milliseconds limit)
{
    pdfRunTimeLimitMilliseconds.store(limit.count());
}

QString ZRWebParserOperationPDF::className() const
{
    return QStringLiteral("ZRWebParserOperationPDF");
}

// The steady clock is not affected by changes to the system time.
bool ZRWebParserOperationPDF::timeIsUp() const
{
    return std::chrono::steady_clock::now() >= m_deadline;
}

void ZRWebParserOperationPDF::performOperation()
{
    {
        // A repeated run must not skip addresses tried by the previous one or report its PDF. The
        // block releases the lock before the search, whose methods take the same mutex.
        const std::lock_guard lock(m_pdfMutex);
        m_checkedURLs.clear();
        m_pdfURL.clear();
    }
    m_metaNodesChecked = m_attributesChecked = m_surroundingChecked = false;
    // True beforehand, so that a run which never reaches parseDOMSource does not look unfinished;
    // parseDOMSource sets it to false while it searches.
    m_done = true;
    m_deadline = std::chrono::steady_clock::now() + runTimeLimit();
    // Fixed for the run: host rules are looked up by it, and addresses without a host are
    // completed from it.
    m_pageURL = url();
    ZRWebParserOperation::performOperation();
    const QUrl found = pdfURL();
    ZRLogInfo(QStringLiteral("ZRWebParserPDF found PDF link: %1").arg(found.toString()));
    const auto owner = publication();
    if (!found.isEmpty())
        zr::fetch::postHTMLParsingSuccessNotificationForPDFURL(found, owner.get());
    else
        zr::fetch::postHTMLParsingFailureNotificationForPDFURL(QUrl(), owner.get(), error());
}

void ZRWebParserOperationPDF::parseDOMSource()
{
    m_done = false;
    // With a parser of another type there are no rules, and the search begins with the meta and
    // link elements.
    const auto owner = std::dynamic_pointer_cast<ZRWebParserPDF>(parser());
    const QStringList expressions = owner
        ? pdfRuleTexts(owner->itemsFromPluginConfigDict(owner->pdfParserRules(), zr::hostName(m_pageURL)))
        : QStringList();
    // The meta and link elements are consulted only for hosts without rules. Host rules take
    // precedence, and if they fail the search moves straight on to the attributes.
    if (expressions.isEmpty()) {
        const QList<ZRXMLNode> tags = metaAndLinkNodes();
        if (!tags.isEmpty()) {
            // A page that names its PDF is taken at its word: a wrong address
            // there ends the search.
            m_metaNodesChecked = true;
            checkMimeTypesOfURLs(urlsForAttributeNodes(tags));
            m_done = true;
            return;
        }
    } else if (followHostRules(expressions)) {
        m_done = true;
        return;
    }
    // After a rule walk without result the search goes on with the attributes.
    if (!timeIsUp()) {
        m_attributesChecked = true;
        // After a rule walk, source() may be a page that was followed, and then that page is
        // searched here.
        if (checkMimeTypesOfURLs(urlsForAttributeNodes(attributeNodes()))) {
            m_done = true;
            return;
        }
    }
    if (!timeIsUp()) {
        m_surroundingChecked = true;
        // The return value is not needed in the last stage; a PDF found has already been stored by
        // setPdfURL.
        checkMimeTypesOfURLs(urlsForAttributeNodes(surroundingNodes()));
    }
    m_done = true;
}

// Walks from page to page. The first link an expression finds is fetched and becomes the page for
// the next expression; the link of the last expression is only probed for its type. With two
// expressions, the first may lead from an article to its download page and the second to the PDF
// there.
bool ZRWebParserOperationPDF::followHostRules(const QStringList& expressions)
{
    QList<QUrl> lastCandidates;
    for (qsizetype index = 0; index < expressions.size() && !timeIsUp(); ++index) {
        const QString& expression = expressions[index];
        ZRError xpathError;
        const ZRXMLDocument page = source();
        // Rule expressions come from a file rather than from this code, so their evaluation gets
        // an operation limit.
        const QList<ZRXMLNode> nodes = page.isNull()
            ? QList<ZRXMLNode>()
            : page.rootElement().nodesForXPath(expression, &xpathError, ruleXPathOperationLimit);
        if (nodes.isEmpty())
            ZRLogInfo(QStringLiteral("ZRWebparserPDF couldn't retrieve nodes for XPath: %1\nError: %2")
                          .arg(expression, xpathError.debugDescription()));
        const QList<QUrl> candidates = urlsForAttributeNodes(nodes);
        // Overwritten in each round, even by an empty list, so a link from an earlier page is not
        // probed in place of the last expression's.
        lastCandidates = candidates;
        // An expression that finds nothing does not end the walk; the next one is tried on the
        // same page.
        if (candidates.isEmpty() || index == expressions.size() - 1)
            continue;
        const QUrl next = candidates.first();
        // This also marks the address as checked. If the fetch below fails, the probe after the
        // loop therefore skips it and the walk returns false.
        if (urlHasBeenChecked(next))
            continue;
        ZRLogInfo(QStringLiteral("fetching source for URL: %1").arg(next.toString()));
        ZRError refusal;
        std::optional<ZRHTTPRequest> request = zr::fetch::outsideAddressRequest(next, &refusal);
        if (!request) {
            ZRLogInfo(QStringLiteral("ignoring URL: %1").arg(next.toString()));
            setError(refusal);
            break;
        }
        // The body is capped at the size the document parser accepts for HTML.
        request->maximumBodySize = ZRXMLDocument::limits().htmlSize;
        // The request may last only as long as the run has left. The minimum of 1 ms keeps the
        // duration positive if the deadline has just passed.
        request->maximumDuration = std::max(std::chrono::milliseconds(1),
            std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now()));
        ZRURLRequestThrottler::shared().waitUntilAvailableForURLRequest(*request);
        const ZRHTTPResult result = zr::http::send(*request);
        // A refused page, such as one with status 404, ends the walk too, but only a transport
        // error is recorded on the operation.
        if (!result.error.isNull() || !result.hasResponse || result.data.isEmpty()
            || result.response.statusCode() >= 400) {
            ZRLogInfo(QStringLiteral("ZRWebParserPDF didn't fetch source for URL: %1\nError: %2")
                          .arg(next.toString(), result.error.debugDescription()));
            if (result.error)
                setError(result.error);
            break;
        }
        // The link may lead directly to the PDF instead of another page; the walk is then
        // complete.
        if (ZRDownloadController::mimeTypeRepresentsPDF(result.response.mimeType(), next)) {
            setPdfURL(next);
            return true;
        }
        const QString text = QStringDecoder(QStringDecoder::Utf8).decode(result.data);
        ZRError parseError;
        const ZRXMLDocument document = documentFromHTMLString(text, &parseError);
        if (document.isNull()) {
            ZRLogInfo(QStringLiteral("ZRWebparserPDF couldn't parse HTML to XML document. Error: %1")
                          .arg(parseError.debugDescription()));
            if (parseError)
                setError(parseError);
            break;
        }
        // Text and document are replaced together, and only after parsing succeeded, so they
        // continue to describe the same page.
        setSourceString(text);
        setSource(document);
    }
    if (!lastCandidates.isEmpty() && !timeIsUp())
        return checkMimeTypesOfURLs({lastCandidates.first()});
    return false;
}

// Returns one node at most. The kinds are tried in the order listed, and only the first element of
// a kind is examined; if it lacks the attribute, the next kind is tried.
QList<ZRXMLNode> ZRWebParserOperationPDF::metaAndLinkNodes() const
{
    const ZRXMLDocument page = source();
    if (page.isNull())
        return {};
    const ZRXMLElement root = page.rootElement();
    const std::pair<const char*, const char*> tags[] = {
        {"//meta[@name='citation_pdf_url']", "@content"},
        {"//meta[@name='wkhealth_pdf_url']", "@content"},
        {"//link[@type='application/pdf']", "@href"},
    };
    for (const auto& [element, attribute] : tags) {
        const QList<ZRXMLNode> elements = root.nodesForXPath(QString::fromLatin1(element));
        if (elements.isEmpty())
            continue;
        const QList<ZRXMLNode> attributes = elements.first().nodesForXPath(QString::fromLatin1(attribute));
        if (!attributes.isEmpty())
            return {attributes.first()};
    }
    return {};
}

QList<ZRXMLNode> ZRWebParserOperationPDF::attributeNodes() const
{
    const ZRXMLDocument page = source();
    if (page.isNull())
        return {};
    const ZRXMLElement root = page.rootElement();
    // translate lowers just the letters being searched for, which makes the test ignore case. A
    // value containing both words is returned twice; urlsForAttributeNodes removes the repeat.
    return root.nodesForXPath(QStringLiteral("//attribute::*[contains(translate(., 'PDF', 'pdf'), 'pdf')]"))
        + root.nodesForXPath(QStringLiteral("//attribute::*[contains(translate(., 'ACROBAT', 'acrobat'), 'acrobat')]"));
}

QList<ZRXMLNode> ZRWebParserOperationPDF::surroundingNodes() const
{
    const ZRXMLDocument page = source();
    if (page.isNull())
        return {};
    const ZRXMLElement root = page.rootElement();
    // Takes the nearest link after and the nearest link before each element whose text mentions
    // PDF. On the preceding axis, [1] counts backwards from the element. All following links are
    // listed before the preceding ones.
    return root.nodesForXPath(
               QStringLiteral("//*[contains(translate(text(), 'PDF', 'pdf'), 'pdf')]/following::a[1]/@href"))
        + root.nodesForXPath(
            QStringLiteral("//*[contains(translate(text(), 'PDF', 'pdf'), 'pdf')]/preceding::a[1]/@href"));
}

QList<QUrl> ZRWebParserOperationPDF::urlsForAttributeNodes(const QList<ZRXMLNode>& nodes) const
{
    static const QStringList alwaysAddresses{QStringLiteral("src"), QStringLiteral("href"), QStringLiteral("content")};
    QStringList texts;
    for (const ZRXMLNode& node : nodes) {
        const QString value = node.stringValue();
        // Attributes that normally hold addresses are accepted as they are; others must look like
        // one. class="pdf-icon" is dropped, data-url="/get/pdf" is kept.
        const bool candidate = alwaysAddresses.contains(node.name().toLower())
            || value.contains(QLatin1String(".pdf"), Qt::CaseInsensitive) || value.contains(QLatin1Char('/'));
        if (candidate && !texts.contains(value))
            texts.append(value);
    }
    const QUrl page = m_pageURL.isEmpty() ? url() : m_pageURL;
    QList<QUrl> pdfLooking;
    QList<QUrl> others;
    for (const QString& text : std::as_const(texts)) {
        const QString decoded = QUrl::fromPercentEncoding(text.toUtf8()).trimmed();
        QUrl candidate(decoded, QUrl::TolerantMode);
        if (!candidate.isValid() || decoded.isEmpty())
            continue;
        if (candidate.host().isEmpty()) {
            QString path = candidate.path();
            if (path.size() >= 2 && path.startsWith(QLatin1String("./")))
                path = QLatin1Char('/') + path.mid(2);
            if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')))
                path.prepend(QLatin1Char('/'));
            const int port = page.port();
            const QString absolute = (port == -1 || port == 80 || port == 443)
                ? QStringLiteral("%1://%2%3").arg(page.scheme(), page.host(), path)
                : QStringLiteral("%1://%2:%3%4").arg(page.scheme(), page.host()).arg(port).arg(path);
            candidate = QUrl(absolute, QUrl::TolerantMode);
            if (!candidate.isValid() || candidate.host().isEmpty())
                continue;
        }
        // Compared again as URLs, because a relative and an absolute text can name the same
        // address.
        if (pdfLooking.contains(candidate) || others.contains(candidate))
            continue;
        // Likely PDFs are put first, with page order kept inside both groups. "/a.pdf?x=1" and
        // "/article/pdf" count as likely, "/pdf/123" does not. The order matters, since
        // followHostRules uses only the first URL.
        const QString absoluteText = candidate.toString();
        if (absoluteText.contains(QLatin1String(".pdf"), Qt::CaseInsensitive)
            || absoluteText.endsWith(QLatin1String("pdf"), Qt::CaseInsensitive))
            pdfLooking.append(candidate);
        else
            others.append(candidate);
    }
    return pdfLooking + others;
}

// Applies the patterns under "ALL" to all URLs and adds those of the URL's own host. Past the
// early return owner cannot be null, because exclusions come only from it.
QList<QUrl> ZRWebParserOperationPDF::filterURLs(const QList<QUrl>& urls) const
{
    const auto owner = std::dynamic_pointer_cast<ZRWebParserPDF>(parser());
    const QVariantMap exclusions = owner ? owner->pdfParserURLExclusions() : QVariantMap();
    if (exclusions.isEmpty())
        return urls;
    const QStringList everywhere = pdfRuleTexts(exclusions.value(QStringLiteral("ALL")));
    QList<QUrl> kept;
    for (const QUrl& candidate : urls) {
        QStringList patterns = everywhere;
        const QString host = zr::hostName(candidate);
        if (!host.isEmpty())
            patterns += pdfRuleTexts(owner->itemsFromPluginConfigDict(exclusions, host));
        const QString text = candidate.toString();
        bool excluded = false;
        for (const QString& pattern : std::as_const(patterns)) {
            ZRError error;
            // A pattern that does not compile excludes nothing; it is logged and the remaining
            // patterns still apply.
            const ZRRegex expression = ZRRegex::cached(pattern, ZRRegex::TimeLimited, &error);
            const bool matched = expression.isValid() && expression.match(text, 0, &error).hasMatch();
            if (error)
                ZRLogInfo(QStringLiteral("ZRWebParserPDF ignores the exclusion pattern %1: %2")
                              .arg(pattern, error.debugDescription()));
            if (matched) {
                excluded = true;
                break;
            }
        }
        if (excluded)
            ZRLogInfo(QStringLiteral("ignoring URL: %1").arg(text));
        else
            kept.append(candidate);
    }
    return kept;
}

// Tests and marks in one locked step, so asking is not free of effect: a second call for the same
// URL in a run returns true.
bool ZRWebParserOperationPDF::urlHasBeenChecked(const QUrl& url)
{
    const std::lock_guard lock(m_pdfMutex);
    if (m_checkedURLs.contains(url)) {
        ZRLogInfo(QStringLiteral("already checked URL: %1").arg(url.toString()));
        return true;
    }
    m_checkedURLs.append(url);
    return false;
}

bool ZRWebParserOperationPDF::checkMimeTypesOfURLs(const QList<QUrl>& urls)
{
    const QList<QUrl> filtered = filterURLs(urls);
    QStringList shown;
    for (const QUrl& candidate : filtered)
        shown.append(candidate.toString());
    ZRLogInfo(QStringLiteral("checking: %1").arg(shown.join(QStringLiteral(", "))));

    // Shared with the probes, because the method may return at the first PDF or at the deadline
    // while others are still running and will touch the batch later.
    const auto batch = std::make_shared<PDFProbeBatch>();
    const ZRDispatchGroup group;
    for (const QUrl& candidate : filtered) {
        if (urlHasBeenChecked(candidate))
            continue;
        ZRError refusal;
        std::optional<ZRHTTPRequest> request = zr::fetch::outsideAddressRequest(candidate, &refusal);
        if (!request) {
            // Not an address of the outside world: as good as excluded.
            ZRLogInfo(QStringLiteral("ignoring URL: %1").arg(candidate.toString()));
            continue;
        }
        // Limits a single candidate, so that a slow server does not hold its probe until the
        // deadline of the run.
        request->timeout = candidateTimeout;
        request->maximumDuration = candidateTimeout;
        request->setHeader("Cache-Control", "no-cache");
        request->setHeader("Pragma", "no-cache");
        // Tested for each candidate because the throttler below may block. Probes already started
        // still count.
        if (timeIsUp())
            break;
        ZRURLRequestThrottler::shared().waitUntilAvailableForURLRequest(*request);
        const auto checker = ZRMimeTypeChecker::checkerWithRequest(*request, {});
        group.async(ZRDispatchQueue::global(), [checker, batch] {
            const QString type = checker->mimeType();
            const std::optional<ZRHTTPResponse> response = checker->currentResponse();
            // A failed probe leaves without signalling; the group's notification ends the wait if
            // no probe succeeds.
            if (checker->failed() || !response)
                return;
            ZRLogInfo(QStringLiteral("mimeType %1: %2").arg(type, response->url().toString()));
            if (response->statusCode() >= 400 || !type.contains(QLatin1String("pdf"), Qt::CaseInsensitive))
                return;
            const std::lock_guard lock(batch->mutex);
            // The first PDF to answer wins, whatever its place in the list. The address kept is
            // the one the response reports, which can differ from the candidate after a redirect.
            if (batch->pdf.isEmpty())
                batch->pdf = response->url();
            batch->changed.notify_all();
        });
    }
    group.notify(ZRDispatchQueue::global(), [batch] {
        const std::lock_guard lock(batch->mutex);
        batch->over = true;
        batch->changed.notify_all();
    });
    // The condition is tested under the lock before waiting, so an answer that came in earlier is
    // not missed.
    std::unique_lock lock(batch->mutex);
    // A PDF answer decides the batch; the others' answers are not waited for.
    batch->changed.wait_until(lock, m_deadline, [&] { return batch->over || !batch->pdf.isEmpty(); });
    if (batch->pdf.isEmpty())
        return false;
    // This takes m_pdfMutex while the batch is still locked. The probes take only the batch's
    // mutex, so they never hold the two in reverse order.
    setPdfURL(batch->pdf);
    return true;
}

QUrl ZRWebParserOperationPDF::pdfURL() const
{
    return zr::lockedValue(m_pdfMutex, m_pdfURL);
}

void ZRWebParserOperationPDF::setPdfURL(const QUrl& url)
{
    zr::setLockedValue(m_pdfMutex, m_pdfURL, url);
}

// Returns a copy, in the order tried. It includes addresses that were refused a request, since
// they are marked before the request is made.
QList<QUrl> ZRWebParserOperationPDF::checkedURLs() const
{
    return zr::lockedValue(m_pdfMutex, m_checkedURLs);
}

QString ZRWebParserPDF::className() const
{
    return QStringLiteral("ZRWebParserPDF");
}

QString ZRWebParserPDF::name() const
{
    return QStringLiteral("Portable Document Format");
}

QString ZRWebParserPDF::shortName() const
{
    return QStringLiteral("PDF");
}

QString ZRWebParserPDF::pluginOperationClass() const
{
    return QStringLiteral("ZRWebParserOperationPDF");
}

// As in the other parsers, the base initialisation goes first so that it cannot undo these values.
void ZRWebParserPDF::init()
{
    ZRWebParser::init();
    setIdentifier(QStringLiteral("com.adobe.pdf"));
    setImportance(0.8);
}

QVariantMap ZRWebParserPDF::pdfParserRules() const
{
    // Held during the read as well, so two threads asking at the same time do not both read the
    // file. The caller gets its own copy of the map.
    const std::lock_guard lock(pdfRulesMutex());
    std::optional<QVariantMap>& cache = pdfRulesCache();
    if (!cache)
        cache = zr::fetch::readPluginRuleFile(*this, ZRPDFParserRulesFileName);
    return *cache;
}

// Cached separately from the rules, so reading one does not load the other.
QVariantMap ZRWebParserPDF::pdfParserURLExclusions() const
{
    const std::lock_guard lock(pdfRulesMutex());
    std::optional<QVariantMap>& cache = pdfExclusionsCache();
    if (!cache)
        cache = zr::fetch::readPluginRuleFile(*this, ZRPDFParserURLExclusionsFileName);
    return *cache;
}

// The next request reads the files again. Maps handed out earlier are copies and stay as they
// were.
void ZRWebParserPDF::forgetPDFParserRules()
{
    const std::lock_guard lock(pdfRulesMutex());
    pdfRulesCache().reset();
    pdfExclusionsCache().reset();
}

// Requires a parser owned by a shared_ptr. The delegate and observer are passed on as weak
// pointers, so this call does not extend their lives.
std::shared_ptr<ZRWebParserOperation> ZRWebParserPDF::makeOperation(
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRWebParserOperationPDF>(
        std::static_pointer_cast<ZRWebParser>(shared_from_this()), delegate, observer);
}
