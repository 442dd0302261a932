#include "platform/xml/ZRXMLDocument.h"

#include "platform/core/ZRExceptions.h"
#include "platform/xml/AttributeCount.h"
#include "platform/xml/ZRXMLNodeAccess.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>

#include <libxml/entities.h>

#include <QFile>

#include <QHash>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <unordered_map>

using namespace zr::xml;

namespace {

// Every reading option that matters for safety is set here and nowhere else:
// no network, no external DTD (no XML_PARSE_DTDLOAD), no substitution of
// entities (no XML_PARSE_NOENT, so external entities are never fetched), and
// no XML_PARSE_HUGE, so libxml2's guards against entity expansion stay on.
// NODICT keeps every name owned by its node, so nodes can move between
// documents.
constexpr int safeXMLOptions = XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_BIG_LINES;
constexpr int safeHTMLOptions
    = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | XML_PARSE_NODICT;

struct ParseProblem {
    bool found = false;
    int level = 0;
    int line = 0;
    int column = 0;
    QString message;
    // A limit of the reader refused the input; no repair is tried.
    bool refused = false;
};

struct ProblemCollector {
    int attributeLimit = ZRXMLDocument::maximumAttributesPerElement;
    ParseProblem firstError; // the first error or fatal error
    ParseProblem firstFatal;
    ParseProblem refusal;
    QHash<QByteArray, int> declaredAttributes; // by element name
};

ParseProblem refusal(int line, const QString& message)
{
    return ParseProblem{true, XML_ERR_FATAL, line, 0, message, true};
}

QString crowdedElement(int limit)
{
    return QStringLiteral("An element has more than %1 attributes").arg(limit);
}

void refuse(xmlParserCtxtPtr context, const QString& message)
{
    auto* collector = static_cast<ProblemCollector*>(context->_private);
    if (!collector->refusal.found)
        collector->refusal = refusal(context->input ? context->input->line : 0, message);
    xmlStopParser(context);
}

// An entity's replacement text is parsed as content where it is referenced,
// out of reach of the count of the document's text; it is counted when it is
// declared.
void checkedEntityDecl(
    void* userData, const xmlChar* name, int type, const xmlChar* publicId, const xmlChar* systemId, xmlChar* content)
{
    auto* context = static_cast<xmlParserCtxtPtr>(userData);
    const int limit = static_cast<ProblemCollector*>(context->_private)->attributeLimit;
    if (content) {
        const QByteArray text(reinterpret_cast<const char*>(content));
        if (zr::xml::lineOfCrowdedStartTag(text, {}, limit, false) != 0) {
            refuse(context,
                QStringLiteral("The entity \"%1\" holds an element with more than %2 attributes")
                    .arg(fromXmlChars(name))
                    .arg(limit));
            return;
        }
    }
    xmlSAX2EntityDecl(userData, name, type, publicId, systemId, content);
}

// Attributes with defaults declared in the DTD are checked against each other
// and against each start tag, just as costly.
void checkedAttributeDecl(void* userData, const xmlChar* element, const xmlChar* fullName, int type, int def,
    const xmlChar* defaultValue, xmlEnumerationPtr values)
{
    auto* context = static_cast<xmlParserCtxtPtr>(userData);
    auto* collector = static_cast<ProblemCollector*>(context->_private);
    int& count = collector->declaredAttributes[QByteArray(reinterpret_cast<const char*>(element))];
    if (++count > collector->attributeLimit) {
        xmlFreeEnumeration(values);
        refuse(context,
            QStringLiteral("The DTD declares more than %1 attributes for the element \"%2\"")
                .arg(collector->attributeLimit)
                .arg(fromXmlChars(element)));
        return;
    }
    xmlSAX2AttributeDecl(userData, element, fullName, type, def, defaultValue, values);
}

void collectParseProblem(void* userData, xmlErrorPtr error)
{
    auto* context = static_cast<xmlParserCtxtPtr>(userData);
    if (!context || !error || error->level < XML_ERR_ERROR)
        return;
    auto* collector = static_cast<ProblemCollector*>(context->_private);
    if (!collector)
        return;
    ParseProblem problem{true, int(error->level), error->line, error->int2,
        fromXmlChars(reinterpret_cast<const xmlChar*>(error->message)).trimmed()};
    if (!collector->firstError.found)
        collector->firstError = problem;
    if (error->level == XML_ERR_FATAL && !collector->firstFatal.found)
        collector->firstFatal = problem;
}

struct Source {
    QByteArray data;
    // Set when the text was decoded already: the declared encoding no longer applies.
    bool utf8Text = false;
    QString path;
    ZRXMLDocument::Limits limits = ZRXMLDocument::limits();
};

ZRError parseError(const Source& source, bool html, const ParseProblem& problem)
{
    if (problem.refused && problem.line == 0) {
        // Refused before parsing, when no line is known.
        const QString where = source.path.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(source.path);
        ZRError error = ZRError::errorWithSender(QStringLiteral("ZRXMLDocument"), ZRXMLErrorLimitExceeded,
            QStringLiteral("Could not read the %1%2: %3")
                .arg(html ? QStringLiteral("HTML") : QStringLiteral("XML"), where, problem.message));
        error.setFailureReason(problem.message);
        error.setUserInfoValue(QStringLiteral("message"), problem.message);
        if (!source.path.isEmpty())
            error.setUserInfoValue(QStringLiteral("path"), source.path);
        return error;
    }
    const QString kind = html ? QStringLiteral("HTML") : QStringLiteral("XML");
    const QString message = problem.found ? problem.message : QStringLiteral("The document is empty.");
    const int line = problem.found ? problem.line : 1;
    const int column = problem.found ? problem.column : 1;
    const QString where = source.path.isEmpty() ? QString() : QStringLiteral(" in \"%1\"").arg(source.path);
    ZRError error = ZRError::errorWithSender(QStringLiteral("ZRXMLDocument"),
        problem.refused ? ZRXMLErrorLimitExceeded : ZRXMLErrorParseFailed,
        QStringLiteral("Could not read the %1%2: line %3, column %4: %5")
            .arg(kind, where)
            .arg(line)
            .arg(column)
            .arg(message));
    error.setFailureReason(message);
    error.setUserInfoValue(QStringLiteral("line"), line);
    error.setUserInfoValue(QStringLiteral("column"), column);
    error.setUserInfoValue(QStringLiteral("message"), message);
    if (!source.path.isEmpty())
        error.setUserInfoValue(QStringLiteral("path"), source.path);
    return error;
}

const char* urlOf(const Source& source, QByteArray& storage)
{
    if (source.path.isEmpty())
        return nullptr;
    storage = QFile::encodeName(source.path);
    return storage.constData();
}

// libxml2 2.9 refuses nested entity expansion ("billion laughs") but accepts
// one large entity referenced many times. Entity references stay references
// in the tree, and every string value over them would expand that text again,
// so a few kilobytes of input could make each string value hundreds of
// megabytes. Such documents are refused: the text all references expand to
// may be at most this allowance plus a multiple of the input size.
constexpr qint64 entityExpansionAllowance = 1 << 20;
constexpr qint64 entityAmplification = 5;

class EntityExpansion {
public:
    explicit EntityExpansion(xmlDocPtr document)
        : m_document(document)
    { }

    // The line of the reference at which the limit is passed; 0 when it is not.
    long lineExceeding(qint64 limit)
    {
        if (!m_document->intSubset || !m_document->intSubset->entities)
            return 0;
        qint64 total = 0;
        return walk(reinterpret_cast<xmlNodePtr>(m_document), total, limit);
    }

private:
    long walk(xmlNodePtr node, qint64& total, qint64 limit)
    {
        for (xmlNodePtr child = node->children; child; child = child->next) {
            if (child->type == XML_ENTITY_REF_NODE) {
                total += expandedSize(xmlGetDocEntity(m_document, child->name));
                if (total > limit)
                    return std::max(1L, xmlGetLineNo(child));
                continue; // its children are the entity's, counted above
            }
            if (child->type == XML_ELEMENT_NODE) {
                for (xmlAttrPtr attribute = child->properties; attribute; attribute = attribute->next) {
                    if (const long line = walk(reinterpret_cast<xmlNodePtr>(attribute), total, limit))
                        return line;
                }
            }
            if (child->type != XML_DTD_NODE) {
                if (const long line = walk(child, total, limit))
                    return line;
            }
        }
        return 0;
    }

    qint64 expandedSize(xmlEntityPtr entity)
    {
        if (!entity)
            return 0;
        auto known = m_sizes.find(entity);
        if (known != m_sizes.end())
            return known->second;
        m_sizes[entity] = 0; // libxml2 rejects loops; this only keeps a cycle from recursing
        const qint64 size = entity->children ? listSize(entity->children) : entity->length;
        m_sizes[entity] = size;
        return size;
    }

    qint64 listSize(xmlNodePtr list)
    {
        qint64 size = 0;
        for (xmlNodePtr node = list; node; node = node->next) {
            if (node->type == XML_ENTITY_REF_NODE)
                size += expandedSize(xmlGetDocEntity(m_document, node->name));
            else if (node->content)
                size += xmlStrlen(node->content);
            else if (node->type == XML_ELEMENT_NODE)
                size += listSize(node->children);
        }
        return size;
    }

    xmlDocPtr m_document;
    std::unordered_map<xmlEntityPtr, qint64> m_sizes;
};

// The entry points of one of the two parsers.
struct Parser {
    xmlParserCtxtPtr (*newContext)();
    void (*freeContext)(xmlParserCtxtPtr);
    xmlDocPtr (*readMemory)(xmlParserCtxtPtr, const char*, int, const char*, const char*, int);
};

const Parser xmlParser{&xmlNewParserCtxt, &xmlFreeParserCtxt, &xmlCtxtReadMemory};
const Parser htmlParser{&htmlNewParserCtxt, &htmlFreeParserCtxt, &htmlCtxtReadMemory};

// Reads the source with a fresh context of the parser: its first fatal problem
// (else its first error) goes to `problem`; null for no data or a document
// without a root element.
xmlDocPtr readWith(const Parser& parser, const Source& source, int flags, ParseProblem& problem)
{
    if (source.data.isEmpty())
        return nullptr;
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(parser.newContext(), parser.freeContext);
    if (!context)
        return nullptr;
    ProblemCollector collector;
    collector.attributeLimit = source.limits.attributesPerElement;
    context->_private = &collector;
    context->sax->serror = &collectParseProblem;
    context->sax->entityDecl = &checkedEntityDecl;
    context->sax->attributeDecl = &checkedAttributeDecl;
    QByteArray url;
    xmlDocPtr document = parser.readMemory(context.get(), source.data.constData(), int(source.data.size()),
        urlOf(source, url), source.utf8Text ? "UTF-8" : nullptr, flags);
    problem = collector.firstFatal.found ? collector.firstFatal : collector.firstError;
    if (collector.refusal.found) {
        // A recovering parser keeps what it read before the stop.
        problem = collector.refusal;
        if (document)
            xmlFreeDoc(document);
        return nullptr;
    }
    if (document && !xmlDocGetRootElement(document)) {
        xmlFreeDoc(document);
        document = nullptr;
    }
    return document;
}

xmlDocPtr readXML(const Source& source, ZRXMLDocument::ParseOptions options, bool recover, ParseProblem& problem)
{
    int flags = safeXMLOptions;
    if (!options.testFlag(ZRXMLDocument::PreserveCDATA))
        flags |= XML_PARSE_NOCDATA;
    if (recover)
        flags |= XML_PARSE_RECOVER;
    if (source.utf8Text)
        flags |= XML_PARSE_IGNORE_ENC;
    xmlDocPtr document = readWith(xmlParser, source, flags, problem);
    if (document) {
        const qint64 limit = entityExpansionAllowance + entityAmplification * source.data.size();
        if (const long line = EntityExpansion(document).lineExceeding(limit)) {
            xmlFreeDoc(document);
            document = nullptr;
            problem = ParseProblem{true, XML_ERR_FATAL, int(line), 0,
                QStringLiteral("Entity references expand to more than %1 bytes of text").arg(limit)};
        }
    }
    return document;
}

xmlDocPtr readHTML(const Source& source, ParseProblem& problem)
{
    int flags = safeHTMLOptions;
    if (source.utf8Text)
        flags |= HTML_PARSE_IGNORE_ENC;
    return readWith(htmlParser, source, flags, problem);
}

// An HTML document type or <html>, <head> or <body> as the first element,
// after a byte order mark, white space, an XML declaration and comments.
bool looksLikeHTML(const QByteArray& data)
{
    QByteArray head = data.left(4096).toLower();
    if (head.startsWith("\xef\xbb\xbf"))
        head.remove(0, 3);
    qsizetype i = 0;
    for (;;) {
        while (i < head.size() && std::isspace(static_cast<unsigned char>(head.at(i))))
            ++i;
        if (head.mid(i, 5) == "<?xml") {
            const qsizetype end = head.indexOf("?>", i);
            if (end < 0)
                return false;
            i = end + 2;
        } else if (head.mid(i, 4) == "<!--") {
            const qsizetype end = head.indexOf("-->", i);
            if (end < 0)
                return false;
            i = end + 3;
        } else {
            break;
        }
    }
    const QByteArray rest = head.mid(i);
    if (rest.startsWith("<!doctype")) {
        qsizetype j = 9;
        while (j < rest.size() && std::isspace(static_cast<unsigned char>(rest.at(j))))
            ++j;
        return rest.mid(j, 4) == "html";
    }
    for (const char* tag : {"<html", "<head", "<body"}) {
        if (rest.startsWith(tag)) {
            const char after = rest.size() > 5 ? rest.at(5) : '>';
            if (after == '>' || after == '/' || std::isspace(static_cast<unsigned char>(after)))
                return true;
        }
    }
    return false;
}

ZRXMLDocument wrap(xmlDocPtr document)
{
    Q_ASSERT(!document->dict); // names must belong to their nodes (see safeXMLOptions)
    return ZRXMLNodeAccess::make<ZRXMLDocument>(ZRXMLStore::create(document), reinterpret_cast<xmlNodePtr>(document));
}

// The layout of the text as libxml2 will read it: it tells UTF-16 and UCS-4
// from their first bytes the same way.
std::optional<zr::xml::TextLayout> layoutOf(const Source& source)
{
    if (source.utf8Text || source.data.size() < 4)
        return zr::xml::TextLayout{};
    switch (xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(source.data.constData()), 4)) {
    case XML_CHAR_ENCODING_UTF16LE:
        return zr::xml::TextLayout{2, false};
    case XML_CHAR_ENCODING_UTF16BE:
        return zr::xml::TextLayout{2, true};
    case XML_CHAR_ENCODING_UCS4LE:
        return zr::xml::TextLayout{4, false};
    case XML_CHAR_ENCODING_UCS4BE:
        return zr::xml::TextLayout{4, true};
    case XML_CHAR_ENCODING_UCS4_2143:
    case XML_CHAR_ENCODING_UCS4_3412:
    case XML_CHAR_ENCODING_EBCDIC:
        return std::nullopt;
    default:
        return zr::xml::TextLayout{};
    }
}

// The encodings a text in single bytes names for itself: the XML declaration's,
// and for HTML every "charset" (meta elements may switch the decoding anywhere).
QList<QByteArray> declaredEncodings(const QByteArray& data, bool html)
{
    QList<QByteArray> names;
    auto nameAfter = [&](qsizetype at) {
        qsizetype i = at;
        while (i < data.size() && (data[i] == ' ' || data[i] == '=' || data[i] == '"' || data[i] == '\''))
            ++i;
        const qsizetype start = i;
        while (i < data.size()
            && (std::isalnum(static_cast<unsigned char>(data[i])) || data[i] == '-' || data[i] == '_' || data[i] == '.'
                || data[i] == ':'))
            ++i;
        if (i > start)
            names.append(data.mid(start, i - start));
    };
    const qsizetype start = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    if (data.mid(start, 5) == "<?xml") {
        const qsizetype end = data.indexOf("?>", start);
        const qsizetype encoding = data.indexOf("encoding", start);
        if (encoding >= 0 && (end < 0 || encoding < end))
            nameAfter(encoding + 8);
    }
    if (html) {
        const QByteArray lower = data.toLower();
        for (qsizetype at = lower.indexOf("charset"); at >= 0; at = lower.indexOf("charset", at + 7))
            nameAfter(at + 7);
    }
    return names;
}

// Whether libxml2, switching to the named encoding, still finds markup where
// the count found it. UTF-7 spells '<' as "+ADw-", EBCDIC as 0x4C: a tag the
// count cannot see. (A switch from single bytes to UTF-16 or UCS-4 is refused
// or ignored by libxml2 itself.)
bool keepsMarkupInPlace(const QByteArray& name)
{
    switch (xmlParseCharEncoding(name.constData())) {
    case XML_CHAR_ENCODING_UTF16LE:
    case XML_CHAR_ENCODING_UTF16BE:
    case XML_CHAR_ENCODING_UCS4LE:
    case XML_CHAR_ENCODING_UCS4BE:
        return true;
    default:
        break;
    }
    xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(name.constData());
    if (!handler)
        return true; // unknown to libxml2, which then keeps the bytes as they are or fails
    static const char markup[] = "<a b=\"c\" d='e'/></f>\n\t\r &#;!?-[]%";
    std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> in(xmlBufferCreate(), &xmlBufferFree);
    std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> out(xmlBufferCreate(), &xmlBufferFree);
    xmlBufferAdd(in.get(), BAD_CAST markup, int(sizeof(markup) - 1));
    const int written = xmlCharEncOutFunc(handler, out.get(), in.get());
    const bool same = written >= 0
        && QByteArrayView(reinterpret_cast<const char*>(xmlBufferContent(out.get())), xmlBufferLength(out.get()))
            == QByteArrayView(markup, qsizetype(sizeof(markup) - 1));
    xmlCharEncCloseFunc(handler);
    return same;
}

// The checks made before either parser sees the text; nothing when it passes.
std::optional<ParseProblem> refusalBeforeParsing(const Source& source, bool html)
{
    const qint64 limit = html ? source.limits.htmlSize : source.limits.xmlSize;
    if (source.data.size() > limit)
        return refusal(0,
            QStringLiteral("The document is %1 bytes long, more than the %2 bytes allowed")
                .arg(source.data.size())
                .arg(limit));
    const std::optional<zr::xml::TextLayout> layout = layoutOf(source);
    if (!layout)
        return refusal(0, QStringLiteral("The document is in an encoding that is not read (EBCDIC or unusual UCS-4)"));
    if (!source.utf8Text && layout->unitSize == 1) {
        for (const QByteArray& name : declaredEncodings(source.data, html)) {
            if (!keepsMarkupInPlace(name))
                return refusal(0,
                    QStringLiteral("The document declares the encoding \"%1\", which is not read")
                        .arg(QString::fromLatin1(name)));
        }
    }
    const int attributeLimit = source.limits.attributesPerElement;
    if (const long line = zr::xml::lineOfCrowdedStartTag(source.data, *layout, attributeLimit, html))
        return refusal(int(line), crowdedElement(attributeLimit));
    return std::nullopt;
}

ZRXMLDocument parse(const Source& source, ZRXMLDocument::ParseOptions options, ZRError* error, ZRError* repair)
{
    ensureLibraryInitialized();
    const ScopedGenericErrorCapture capture;
    ParseProblem problem;
    if (options.testFlag(ZRXMLDocument::HTML)
        || (options.testFlag(ZRXMLDocument::Tidy) && looksLikeHTML(source.data))) {
        if (const std::optional<ParseProblem> refused = refusalBeforeParsing(source, true)) {
            zrSetError(error, parseError(source, true, *refused));
            return {};
        }
        xmlDocPtr document = readHTML(source, problem);
        if (!document) {
            zrSetError(error, parseError(source, true, problem));
            return {};
        }
        return wrap(document);
    }
    // The XML count is also the HTML count but for raw text, which it counts
    // as markup: generous for the HTML parser that may follow.
    if (const std::optional<ParseProblem> refused = refusalBeforeParsing(source, false)) {
        zrSetError(error, parseError(source, false, *refused));
        return {};
    }
    xmlDocPtr document = readXML(source, options, false, problem);
    if (!document && !problem.refused && options.testFlag(ZRXMLDocument::Tidy)) {
        ParseProblem ignored;
        document = readXML(source, options, true, ignored);
        if (!document && !ignored.refused && source.data.size() <= source.limits.htmlSize)
            document = readHTML(source, ignored);
        if (document && repair) {
            // What the text as it stands failed on is what was repaired.
            ZRError repaired = parseError(source, false, problem);
            repaired.setUserInfoValue(QStringLiteral("repaired"), true);
            *repair = repaired;
        }
    }
    if (!document) {
        zrSetError(error, parseError(source, false, problem));
        return {};
    }
    return wrap(document);
}

} // namespace

void ZRXMLDocument::initializeLibrary()
{
    ensureLibraryInitialized();
}

namespace {

std::mutex& limitsMutex()
{
    static std::mutex mutex;
    return mutex;
}

ZRXMLDocument::Limits& currentLimits()
{
    static ZRXMLDocument::Limits limits;
    return limits;
}

} // namespace

ZRXMLDocument::Limits ZRXMLDocument::limits()
{
    const std::lock_guard lock(limitsMutex());
    return currentLimits();
}

void ZRXMLDocument::setLimits(const Limits& limits)
{
    const auto chosen
        = [](qint64 value, qint64 fallback) { return value > 0 ? std::min<qint64>(value, INT_MAX) : fallback; };
    Limits applied;
    applied.xmlSize = chosen(limits.xmlSize, maximumXMLSize);
    applied.htmlSize = chosen(limits.htmlSize, maximumHTMLSize);
    applied.attributesPerElement = int(chosen(limits.attributesPerElement, maximumAttributesPerElement));
    const std::lock_guard lock(limitsMutex());
    currentLimits() = applied;
}

ZRXMLDocument ZRXMLDocument::fromData(const QByteArray& data, ParseOptions options, ZRError* error, ZRError* repair)
{
    return parse(Source{data, false, {}}, options, error, repair);
}

ZRXMLDocument ZRXMLDocument::fromString(const QString& text, ParseOptions options, ZRError* error, ZRError* repair)
{
    return parse(Source{text.toUtf8(), true, {}}, options, error, repair);
}

ZRXMLDocument ZRXMLDocument::fromFile(const QString& path, ParseOptions options, ZRError* error, ZRError* repair)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ZRError failure = ZRError::errorWithSender(QStringLiteral("ZRXMLDocument"), ZRXMLErrorFileUnreadable,
            QStringLiteral("Could not open \"%1\": %2").arg(path, file.errorString()));
        failure.setUserInfoValue(QStringLiteral("path"), path);
        zrSetError(error, failure);
        return {};
    }
    return parse(Source{file.readAll(), false, path}, options, error, repair);
}

ZRXMLDocument ZRXMLDocument::emptyDocument()
{
    ensureLibraryInitialized();
    return wrap(xmlNewDoc(BAD_CAST "1.0"));
}

ZRXMLDocument ZRXMLDocument::documentWithRootElement(const ZRXMLElement& root)
{
    ZRXMLDocument document = emptyDocument();
    document.setRootElement(root);
    return document;
}

bool ZRXMLDocument::isHTML() const
{
    return m_node && m_node->type == XML_HTML_DOCUMENT_NODE;
}

ZRXMLElement ZRXMLDocument::rootElement() const
{
    if (!m_node)
        return {};
    return ZRXMLNodeAccess::make<ZRXMLElement>(m_store, xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(m_node)));
}

void ZRXMLDocument::setRootElement(const ZRXMLElement& root)
{
    if (!m_node)
        throw ZRNilPointerException(QStringLiteral("Cannot set the root element of a null document"));
    const xmlNodePtr current = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(m_node));
    const xmlNodePtr replacement = ZRXMLNodeAccess::node(root);
    if (current == replacement && current)
        return;
    xmlNodePtr before = nullptr;
    if (current) {
        before = current->next;
        detachNode(m_store, current);
    }
    if (replacement)
        insertNode(m_store, m_node, ZRXMLNodeAccess::store(root), replacement, before);
}
