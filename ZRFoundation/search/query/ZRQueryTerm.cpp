#include "ZRFoundation/search/query/ZRQueryTerm.h"

#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/search/query/ZRQueryFieldCodeDetection.h"
#include "ZRFoundation/search/query/ZRQueryTermToken.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVarLengthArray>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

using TermPtr = std::shared_ptr<ZRQueryTerm>;
using ConstTermPtr = std::shared_ptr<const ZRQueryTerm>;

// --- The field-code dictionary

// Ours and small: a file much larger than this is not it.
constexpr qint64 maximumDictionarySize = 1024 * 1024;

struct FieldCodeTable {
    QVariantMap dictionary;
    QStringList codes;
    // Position in `codes` by lower-case code: the first code wins.
    QHash<QString, qsizetype> indexByLowerCode;
    QHash<QString, QString> nameByCode;
    qsizetype longestCode = 0;
};

std::shared_ptr<const FieldCodeTable> readFieldCodeTable(const QString& path)
{
    auto table = std::make_shared<FieldCodeTable>();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        ZRLogError(QStringLiteral("No field-code dictionary at %1").arg(path));
        return table;
    }
    if (file.size() == 0 || file.size() > maximumDictionarySize) {
        ZRLogError(QStringLiteral("The field-code dictionary at %1 is empty or too large").arg(path));
        return table;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        ZRLogError(
            QStringLiteral("The field-code dictionary at %1 is no JSON object: %2").arg(path, error.errorString()));
        return table;
    }
    const QJsonObject fields = document.object().value(QLatin1String("fields")).toObject();
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        if (!it.value().isString() || it.value().toString().isEmpty())
            continue;
        const QString code = it.value().toString();
        if (!table->nameByCode.contains(code))
            table->nameByCode.insert(code, it.key());
        table->codes.append(code);
        table->longestCode = std::max(table->longestCode, code.size());
    }
    // Later duplicates must not displace the first position of a code.
    for (qsizetype i = table->codes.size() - 1; i >= 0; --i)
        table->indexByLowerCode.insert(table->codes.at(i).toLower(), i);
    table->dictionary = document.object().toVariantMap();
    return table;
}

struct FieldCodeRegistry {
    std::mutex lock;
    QString overridePath;
    // Every table read stays: terms on other threads may still read one.
    std::vector<std::shared_ptr<const FieldCodeTable>> tables;
    std::atomic<const FieldCodeTable*> current{nullptr};
};

FieldCodeRegistry& fieldCodeRegistry()
{
    static FieldCodeRegistry registry;
    return registry;
}

// Read on every word, so the table in use is one load away once read.
const FieldCodeTable& fieldCodeTable()
{
    FieldCodeRegistry& registry = fieldCodeRegistry();
    if (const FieldCodeTable* table = registry.current.load(std::memory_order_acquire))
        return *table;
    const std::lock_guard guard(registry.lock);
    if (const FieldCodeTable* table = registry.current.load(std::memory_order_acquire))
        return *table;
    const QString path = registry.overridePath.isEmpty()
        ? ZRBundle::resourcesBundle()->pathForResource(
            QStringLiteral("QueryTermFieldCodes"), QStringLiteral("json"), QStringLiteral("TokenFieldWeb"))
        : registry.overridePath;
    registry.tables.push_back(readFieldCodeTable(path));
    registry.current.store(registry.tables.back().get(), std::memory_order_release);
    return *registry.tables.back();
}

// --- Detection

// What yearValue finds in a text of four characters: the whole text, a
// year from 1400 to 2099.
bool isYear(QStringView text)
{
    if (text.size() != 4 || !text.at(2).isDigit() || !text.at(3).isDigit())
        return false;
    const char16_t first = text.at(0).unicode();
    const char16_t second = text.at(1).unicode();
    return (first == u'1' && second >= u'4' && second <= u'9') || (first == u'2' && second == u'0');
}

bool hasDigit(QStringView text)
{
    for (const QChar character : text) {
        if (character.isDigit())
            return true;
    }
    return false;
}

// Whether the text may hold `enough` of what "\\d" matches in a Unicode
// regular expression: decimal digits, counting every character outside the
// basic plane as one.
bool mayHoldDigits(QStringView text, qsizetype enough)
{
    qsizetype count = 0;
    for (const QChar character : text) {
        if ((character.isDigit() || character.isHighSurrogate()) && ++count == enough)
            return true;
    }
    return false;
}

QStringView trimmedOfSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

const QString pubMedFormatKey = QStringLiteral("display_fieldcodes_in_pubmedformat");

bool displaysFieldCodesInPubMedFormat()
{
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    return library && library->metadataBoolValueForKey(pubMedFormatKey);
}

QString translated(const char* text)
{
    return QCoreApplication::translate("ZRQueryTerm", text);
}

// A rendering walks the tree with a stack of the pieces still to write, so
// no chain or group depth reaches the call stack.
template <typename Piece, typename Expand, typename Emit> void walk(Piece first, Expand expand, Emit write)
{
    std::vector<Piece> pending{std::move(first)};
    std::vector<Piece> pieces;
    while (!pending.empty()) {
        Piece piece = std::move(pending.back());
        pending.pop_back();
        if (const auto* term = std::get_if<ConstTermPtr>(&piece)) {
            pieces.clear();
            expand(**term, pieces);
            for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
                pending.push_back(std::move(*it));
        } else {
            write(piece);
        }
    }
}

// The word of a term in a query text: with its code as a tag, or as a
// prefix of a phrase when the tokenizer joins that prefix to the phrase.
void appendCodedWord(QString& text, const QString& word, const QString& fieldCode)
{
    if (fieldCode.isEmpty()) {
        text += word;
        return;
    }
    const QString code = fieldCode.toLower();
    const bool phrase = word.size() >= 2 && word.startsWith(QLatin1Char('"')) && word.endsWith(QLatin1Char('"'));
    if (!phrase) {
        text += word;
        text += QLatin1Char('[');
        text += code;
        text += QLatin1Char(']');
    } else if (code.size() <= 4) {
        text += code;
        text += QLatin1Char(':');
        text += word;
    } else {
        text += word;
    }
}

} // namespace

// --- Detection

namespace zr::search::query {

namespace {

// The index in the table of a code written in any case; -1 for none.
qsizetype codeIndex(const FieldCodeTable& table, QStringView code)
{
    if (code.isEmpty() || code.size() > table.longestCode)
        return -1;
    // Codes are short: folded on the stack, and looked up without a copy.
    char16_t lower[32];
    if (code.size() > qsizetype(std::size(lower)))
        return table.indexByLowerCode.value(code.toString().toLower(), -1);
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code.at(i).unicode();
        if (c >= 0x80) // letters whose lower case is longer
            return table.indexByLowerCode.value(code.toString().toLower(), -1);
        lower[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
    return table.indexByLowerCode.value(QString::fromRawData(reinterpret_cast<const QChar*>(lower), code.size()), -1);
}

// The views of `word` stay valid as long as the word.
struct Detection {
    QStringView text; // the operand, trimmed of spaces and tabs
    QString fieldCode;
    QString value; // an identifier found inside the text, which it replaces
};

Detection detect(QStringView word)
{
    const QStringView trimmed = word.trimmed();
    const FieldCodeTable& table = fieldCodeTable();
    QStringView rest = trimmed;
    Detection found;

    // A tag and a prefix can both name codes; the one first in the
    // dictionary wins, the tag when it is the same code.
    qsizetype tagIndex = -1;
    qsizetype tagStart = -1;
    if (trimmed.endsWith(u']')) {
        tagStart = trimmed.lastIndexOf(u'[');
        if (tagStart >= 0)
            tagIndex = codeIndex(table, trimmed.sliced(tagStart + 1, trimmed.size() - tagStart - 2));
    }
    const qsizetype colon = indexOfCharacter(trimmed, u':');
    const qsizetype prefixIndex = colon > 0 ? codeIndex(table, trimmed.first(colon)) : -1;
    if (tagIndex >= 0 && (prefixIndex < 0 || tagIndex <= prefixIndex)) {
        found.fieldCode = table.codes.at(tagIndex);
        rest = trimmed.first(tagStart);
    } else if (prefixIndex >= 0) {
        found.fieldCode = table.codes.at(prefixIndex);
        rest = trimmed.sliced(colon + 1);
    } else if (colon > 0) {
        static constexpr std::pair<QLatin1StringView, const QString*> prefixes[]
            = {{QLatin1StringView("intitle:"), &ZRQueryTermFieldCodeTitle},
                {QLatin1StringView("author:"), &ZRQueryTermFieldCodeAuthor},
                {QLatin1StringView("patent:"), &ZRQueryTermFieldCodePatent}};
        for (const auto& [prefix, code] : prefixes) {
            if (trimmed.startsWith(prefix, Qt::CaseInsensitive)) {
                found.fieldCode = *code;
                rest = trimmed.sliced(prefix.size());
                break;
            }
        }
    }

    found.text = trimmedOfSpacesAndTabs(rest);
    ZRLogInfo(QStringLiteral("%1 -> %2 (%3)").arg(trimmed.toString().toLower(), found.text, found.fieldCode));
    if (!found.fieldCode.isEmpty() && found.fieldCode != ZRQueryTermFieldCodeAll)
        return found;

    // The cheap tests first: most words hold no digit, "10." or "@", and an
    // ISBN or an arXiv identifier takes nine characters at least. An ISBN's
    // pattern holds eight digits at least, and an arXiv identifier's a "." or
    // a "/": words of several others without them skip those patterns.
    const bool digits = hasDigit(rest);
    const bool long_ = rest.size() >= 9;
    const bool isbnDigits = long_ && digits && mayHoldDigits(rest, 8);
    const QString text = digits || holdsCharacter(rest, u'@') ? rest.toString() : QString();
    QString code;
    if (rest.size() == 4 && isYear(rest)) {
        code = ZRQueryTermFieldCodeDatePublished;
    } else if (rest.size() == 9 && digits && zr::yearRangeValue(text).length != 0
        && zr::yearRangeValue(text).location != -1) {
        code = ZRQueryTermFieldCodeDatePublished;
    } else if (digits && rest.contains(QLatin1StringView("10.")) && !(found.value = zr::doiValue(text)).isNull()) {
        code = ZRQueryTermFieldCodeDOI;
    } else if (long_ && isbnDigits && !(found.value = zr::import::isbnValue(text)).isNull()) {
        code = ZRQueryTermFieldCodeISBN;
    } else if (long_ && digits && (holdsCharacter(rest, u'.') || holdsCharacter(rest, u'/'))
        && !(found.value = zr::arXivValue(text)).isNull()) {
        code = ZRQueryTermFieldCodeIdentifier;
    } else if (!text.isNull() && text.contains(u'@') && !(found.value = zr::emailValue(text)).isNull()) {
        code = ZRQueryTermFieldCodeAffiliation;
    } else if (trimmed.size() > 6 && (trimmed.front() == u'a' || trimmed.front() == u'A')
        && trimmed.startsWith(QLatin1StringView("arxiv:"), Qt::CaseInsensitive)) {
        code = ZRQueryTermFieldCodeIdentifier;
    } else if (rest.size() >= 6 && digits && zr::isNumber(text)) {
        code = ZRQueryTermFieldCodeIdentifier;
    } else {
        return found;
    }
    found.fieldCode = code;
    ZRLogInfo(QStringLiteral("%1 -> auto-detected field code: %2 (%3)")
                  .arg(trimmed.toString().toLower(), found.value.isNull() ? found.text.toString() : found.value, code));
    return found;
}

} // namespace

DetectedOperand detectFieldCode(const QString& word)
{
    const Detection found = detect(word);
    if (!found.value.isNull())
        return {found.value, found.fieldCode};
    // The word itself when nothing was cut from it.
    if (found.text.size() == word.size())
        return {word, found.fieldCode};
    return {found.text.toString(), found.fieldCode};
}

DetectedOperand detectFieldCodeOf(QStringView word)
{
    Detection found = detect(word);
    if (!found.value.isNull())
        return {std::move(found.value), std::move(found.fieldCode)};
    if (found.text.size() == word.size())
        return {QString(), std::move(found.fieldCode), true};
    return {found.text.toString(), std::move(found.fieldCode)};
}

} // namespace zr::search::query

// --- The term

std::shared_ptr<ZRQueryTerm> ZRQueryTerm::create(
    ZRQueryExpression left, std::shared_ptr<ZRQueryTerm> right, unsigned operatorType)
{
    // The new term is nobody else's yet: its own fields are read and written
    // without its lock (the terms it is given may be, and are locked).
    auto term = std::make_shared<ZRQueryTerm>(Private{}, std::move(left), std::move(right), operatorType);
    if (const auto* leftTerm = std::get_if<TermPtr>(&term->m_left); leftTerm && *leftTerm)
        (*leftTerm)->setParent(term);
    if (term->m_right)
        term->m_right->setParent(term);
    term->analyseLeftExpression();
    return term;
}

std::shared_ptr<ZRQueryTerm> ZRQueryTerm::createDetected(
    QString operand, QString fieldCode, std::shared_ptr<ZRQueryTerm> right, unsigned operatorType)
{
    auto term = std::make_shared<ZRQueryTerm>(Private{}, std::move(operand), std::move(right), operatorType);
    if (term->m_right)
        term->m_right->setParent(term);
    term->m_fieldCode = std::move(fieldCode);
    return term;
}

ZRQueryTerm::ZRQueryTerm(Private, ZRQueryExpression left, std::shared_ptr<ZRQueryTerm> right, unsigned operatorType)
    : m_operatorType(operatorType)
    , m_left(std::move(left))
    , m_right(std::move(right))
{ }

namespace {
// The terms waiting to be released by the outermost term being destroyed on
// this thread; null while none is.
// Typical trees fit the list's own room.
using ReleaseList = QVarLengthArray<TermPtr, 16>;
thread_local ReleaseList* releasing = nullptr;
} // namespace

ZRQueryTerm::~ZRQueryTerm()
{
    // Releasing a child whose last owner is this term would release its own
    // children inside, once per level: they go to the list of the outermost
    // term being destroyed instead, so a chain of any length goes in a loop.
    auto takeChildren = [](ZRQueryTerm& term, ReleaseList& pending) {
        auto adopt = [&pending](TermPtr& child) {
            if (!child)
                return;
            {
                const std::lock_guard guard(child->m_lock);
                if (child->m_parent.expired())
                    child->m_parent.reset();
            }
            pending.push_back(std::move(child));
        };
        if (auto* left = std::get_if<TermPtr>(&term.m_left))
            adopt(*left);
        adopt(term.m_right);
    };
    if (releasing) {
        takeChildren(*this, *releasing);
        return;
    }
    ReleaseList pending;
    takeChildren(*this, pending);
    releasing = &pending;
    while (!pending.empty()) {
        TermPtr term = std::move(pending.back());
        pending.pop_back();
        term.reset();
    }
    releasing = nullptr;
}

void ZRQueryTerm::analyseLeftExpression()
{
    const QString* word = std::get_if<QString>(&m_left);
    if (!word)
        return;
    zr::search::query::DetectedOperand operand = zr::search::query::detectFieldCode(*word);
    // Only run by create, on a term nobody else holds yet.
    m_left = std::move(operand.text);
    m_fieldCode = std::move(operand.fieldCode);
}

ZRQueryExpression ZRQueryTerm::leftExpression() const
{
    const std::lock_guard guard(m_lock);
    return m_left;
}

void ZRQueryTerm::setLeftExpression(ZRQueryExpression left)
{
    if (const auto* term = std::get_if<TermPtr>(&left); term && *term)
        (*term)->setParent(shared_from_this());
    const std::lock_guard guard(m_lock);
    m_left = std::move(left);
}

std::shared_ptr<ZRQueryTerm> ZRQueryTerm::leftTerm() const
{
    const std::lock_guard guard(m_lock);
    const auto* term = std::get_if<TermPtr>(&m_left);
    return term ? *term : nullptr;
}

QString ZRQueryTerm::leftString() const
{
    const std::lock_guard guard(m_lock);
    const auto* word = std::get_if<QString>(&m_left);
    return word ? *word : QString();
}

std::shared_ptr<ZRQueryTerm> ZRQueryTerm::rightExpression() const
{
    const std::lock_guard guard(m_lock);
    return m_right;
}

void ZRQueryTerm::setRightExpression(std::shared_ptr<ZRQueryTerm> right)
{
    if (right)
        right->setParent(shared_from_this());
    const std::lock_guard guard(m_lock);
    m_right = std::move(right);
}

unsigned ZRQueryTerm::operatorType() const
{
    const std::lock_guard guard(m_lock);
    return m_operatorType;
}

void ZRQueryTerm::setOperatorType(unsigned operatorType)
{
    const std::lock_guard guard(m_lock);
    m_operatorType = operatorType;
}

QString ZRQueryTerm::fieldCode() const
{
    const std::lock_guard guard(m_lock);
    return m_fieldCode;
}

void ZRQueryTerm::setFieldCode(const QString& fieldCode)
{
    const std::lock_guard guard(m_lock);
    m_fieldCode = fieldCode;
}

std::shared_ptr<ZRQueryTerm> ZRQueryTerm::parent() const
{
    const std::lock_guard guard(m_lock);
    return m_parent.lock();
}

void ZRQueryTerm::setParent(const std::shared_ptr<ZRQueryTerm>& parent)
{
    const std::lock_guard guard(m_lock);
    m_parent = parent;
}

// --- The dictionary

QVariantMap ZRQueryTerm::fieldCodeDictionary()
{
    return fieldCodeTable().dictionary;
}

QStringList ZRQueryTerm::fieldCodes()
{
    return fieldCodeTable().codes;
}

void ZRQueryTerm::useFieldCodeDictionaryAtPath(const QString& path)
{
    FieldCodeRegistry& registry = fieldCodeRegistry();
    const std::lock_guard guard(registry.lock);
    registry.overridePath = path;
    registry.current.store(nullptr, std::memory_order_release);
}

QString ZRQueryTerm::fieldCodeDescription() const
{
    const QString code = fieldCode();
    const QString name = code.isEmpty() ? QString() : fieldCodeTable().nameByCode.value(code);
    return name.isEmpty() ? translated("All Fields") : name;
}

// --- Shape

bool ZRQueryTerm::isSimple() const
{
    const std::lock_guard guard(m_lock);
    return !m_right && std::holds_alternative<QString>(m_left);
}

bool ZRQueryTerm::isLeftComplex() const
{
    return bool(leftTerm());
}

bool ZRQueryTerm::isRightComplex() const
{
    const TermPtr right = rightExpression();
    return right && right->rightExpression();
}

bool ZRQueryTerm::predefined() const
{
    return fieldCode() == ZRQueryTermFieldCodePredefined;
}

std::shared_ptr<ZRQueryTerm> ZRQueryTerm::rootTerm() const
{
    TermPtr top = parent();
    if (!top)
        return nullptr;
    while (TermPtr above = top->parent())
        top = std::move(above);
    return top;
}

// --- Renderings

QString ZRQueryTerm::operatorString() const
{
    switch (operatorType()) {
    case ZRQueryTermOperatorTypeOR:
        return ZRQueryTermOperatorOR;
    case ZRQueryTermOperatorTypeNOT:
        return ZRQueryTermOperatorNOT;
    default:
        return ZRQueryTermOperatorAND;
    }
}

QString ZRQueryTerm::operatorCode() const
{
    switch (operatorType()) {
    case ZRQueryTermOperatorTypeOR:
        return translated("Optional");
    case ZRQueryTermOperatorTypeNOT:
        return translated("Exclude");
    default:
        return translated("Include");
    }
}

QString ZRQueryTerm::description() const
{
    return renderText(false);
}

QString ZRQueryTerm::queryText() const
{
    return renderText(true);
}

QString ZRQueryTerm::renderText(bool withFieldCodes) const
{
    // What is still to be written, last first: terms to render and the
    // texts that close them. A term writes what comes first at once and
    // leaves the rest here, so neither chains nor groups reach the call stack.
    struct Piece {
        const ZRQueryTerm* term = nullptr;
        // UTF-16, so it is copied into the text without a conversion.
        QStringView text;
    };
    QVarLengthArray<Piece, 32> pending;
    QString text;
    // Room for a typical query's text, so it is not grown step by step.
    text.reserve(96);
    pending.append({this, {}});
    while (!pending.isEmpty()) {
        const Piece piece = pending.last();
        pending.removeLast();
        if (!piece.term) {
            text += piece.text;
            continue;
        }
        const ZRQueryTerm& term = *piece.term;
        const std::lock_guard guard(term.m_lock);
        const auto* leftTerm = std::get_if<TermPtr>(&term.m_left);
        const ZRQueryTerm* left = leftTerm ? leftTerm->get() : nullptr;
        const ZRQueryTerm* right = term.m_right.get();
        if (right) {
            // Read without the right term's lock: the tree is not changed
            // while it is rendered.
            const bool chain = bool(right->m_right);
            if (chain)
                pending.append({nullptr, QStringView(u")")});
            pending.append({right, {}});
            static constexpr QStringView joins[] = {QStringView(u" AND "), QStringView(u" OR "), QStringView(u" NOT ")};
            const QStringView join = joins[term.m_operatorType <= 2 ? term.m_operatorType : 0];
            if (chain)
                pending.append({nullptr, QStringView(u"(")});
            pending.append({nullptr, join});
        } else if (term.m_operatorType == ZRQueryTermOperatorTypeNOT) {
            text += QStringView(u"NOT ");
        }
        if (left) {
            text += QChar(u'(');
            pending.append({nullptr, QStringView(u")")});
            pending.append({left, {}});
        } else if (const auto* word = std::get_if<QString>(&term.m_left)) {
            if (withFieldCodes)
                appendCodedWord(text, *word, term.m_fieldCode);
            else
                text += *word;
        }
    }
    return text;
}

QString ZRQueryTerm::searchTerm() const
{
    if (const TermPtr left = leftTerm())
        return left->description();
    const QString word = leftString();
    const QString code = fieldCode();
    if (code.isEmpty())
        return word;
    if (displaysFieldCodesInPubMedFormat())
        return word + QLatin1Char('[') + code + QLatin1Char(']');
    return code.toLower() + QLatin1Char(':') + word;
}

QString ZRQueryTerm::displayString() const
{
    QString text;
    switch (operatorType()) {
    case ZRQueryTermOperatorTypeNOT:
        text = QStringLiteral("- ");
        break;
    case ZRQueryTermOperatorTypeOR:
        text = QStringLiteral("? ");
        break;
    default:
        break;
    }
    text += searchTerm();
    for (QChar& character : text) {
        if (character == QLatin1Char('\n') || character == QLatin1Char('\r') || character == QLatin1Char('\t'))
            character = QLatin1Char(' ');
    }
    return text;
}

QList<ZRQueryTermToken> ZRQueryTerm::queryTokenRepresentation() const
{
    using TokenPiece = std::variant<ConstTermPtr, ZRQueryTermToken>;
    auto mutableTerm
        = [](const ZRQueryTerm& term) { return std::const_pointer_cast<ZRQueryTerm>(term.shared_from_this()); };
    QList<ZRQueryTermToken> tokens;
    walk(
        TokenPiece(shared_from_this()),
        [&](const ZRQueryTerm& term, std::vector<TokenPiece>& pieces) {
            const TermPtr self = mutableTerm(term);
            const TermPtr left = term.leftTerm();
            const TermPtr right = term.rightExpression();
            auto addLeft = [&] {
                if (left) {
                    pieces.emplace_back(ZRQueryTermToken::leftBracketForTerm(left));
                    pieces.emplace_back(ConstTermPtr(left));
                    pieces.emplace_back(ZRQueryTermToken::rightBracketForTerm(left));
                } else {
                    pieces.emplace_back(ZRQueryTermToken::queryTokenForTerm(self));
                }
            };
            if (right) {
                addLeft();
                if (term.operatorType() != ZRQueryTermOperatorTypeAND)
                    pieces.emplace_back(ZRQueryTermToken::operatorForTerm(self));
                const bool chain = bool(right->rightExpression());
                if (chain)
                    pieces.emplace_back(ZRQueryTermToken::leftBracketForTerm(right));
                pieces.emplace_back(ConstTermPtr(right));
                if (chain)
                    pieces.emplace_back(ZRQueryTermToken::rightBracketForTerm(right));
            } else {
                if (term.operatorType() == ZRQueryTermOperatorTypeNOT)
                    pieces.emplace_back(ZRQueryTermToken::operatorForTerm(self));
                addLeft();
            }
        },
        [&](const TokenPiece& piece) { tokens.append(std::get<ZRQueryTermToken>(piece)); });
    return tokens;
}

QList<ZRQueryTermToken> ZRQueryTerm::compactQueryTokenRepresentation() const
{
    QList<ZRQueryTermToken> tokens = queryTokenRepresentation();
    for (const ZRQueryTermToken& token : tokens) {
        if (token.type() == ZRQueryTermToken::Operator && token.term()
            && token.term()->operatorType() != ZRQueryTermOperatorTypeAND)
            return tokens;
    }
    tokens.removeIf([](const ZRQueryTermToken& token) { return token.type() == ZRQueryTermToken::Bracket; });
    return tokens;
}

// --- Engines

bool ZRQueryTerm::shouldCanonicalizeSearchTerm() const
{
    static const QStringList identifierCodes{ZRQueryTermFieldCodeDOI, ZRQueryTermFieldCodeIdentifier,
        ZRQueryTermFieldCodeISBN, ZRQueryTermFieldCodeISSN, ZRQueryTermFieldCodeCODEN, ZRQueryTermFieldCodeCASNumber,
        ZRQueryTermFieldCodeBibCode, ZRQueryTermFieldCodeWOSID, ZRQueryTermFieldCodeCatalogNumber,
        ZRQueryTermFieldCodePartNumber, ZRQueryTermFieldCodeReportNumber, ZRQueryTermFieldCodePatent,
        ZRQueryTermFieldCodeObject, ZRQueryTermFieldCodeConferenceLocation, ZRQueryTermFieldCodeMRCode,
        ZRQueryTermFieldCodeAccessionNumber, ZRQueryTermFieldCodeInstitutionCode, ZRQueryTermFieldCodeClassification,
        ZRQueryTermFieldCodeInternationalClassification};
    return !identifierCodes.contains(fieldCode());
}

void ZRQueryTerm::setDefaultFieldCode(const QString& fieldCode)
{
    if (fieldCode.isEmpty() || fieldCode.compare(ZRQueryTermFieldCodeAll, Qt::CaseInsensitive) == 0)
        return;
    std::vector<TermPtr> pending{std::const_pointer_cast<ZRQueryTerm>(shared_from_this())};
    while (!pending.empty()) {
        const TermPtr term = std::move(pending.back());
        pending.pop_back();
        if (const TermPtr right = term->rightExpression())
            pending.push_back(right);
        if (const TermPtr left = term->leftTerm())
            pending.push_back(left);
        else if (term->fieldCode().isEmpty())
            term->setFieldCode(fieldCode);
    }
}
