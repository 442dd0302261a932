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
        table->indexByLowerCode.insert(code.toLower(), table->codes.size());
        table->codes.append(code);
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
bool isYear(const QString& text)
{
    if (text.size() != 4 || !text.at(2).isDigit() || !text.at(3).isDigit())
        return false;
    const char16_t first = text.at(0).unicode();
    const char16_t second = text.at(1).unicode();
    return (first == u'1' && second >= u'4' && second <= u'9') || (first == u'2' && second == u'0');
}

bool hasDigit(const QString& text)
{
    for (const QChar character : text) {
        if (character.isDigit())
            return true;
    }
    return false;
}

QString trimmedOfSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The text after a prefix the text begins with (in any case); empty when
// the prefix ends it.
bool cutPrefix(const QString& text, QLatin1StringView prefix, QString* rest)
{
    if (!text.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    *rest = text.mid(prefix.size());
    return true;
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

using TextPiece = std::variant<ConstTermPtr, QString>;

// The pieces of description (or, with `operand`, of another rendering that
// writes each word its own way).
template <typename Operand> QString renderText(const ConstTermPtr& root, Operand operand)
{
    static const QString open = QStringLiteral("(");
    static const QString close = QStringLiteral(")");
    static const QString space = QStringLiteral(" ");
    static const QString notPrefix = QStringLiteral("NOT ");
    QString text;
    walk(
        TextPiece(root),
        [&](const ZRQueryTerm& term, std::vector<TextPiece>& pieces) {
            const TermPtr left = term.leftTerm();
            const TermPtr right = term.rightExpression();
            auto addLeft = [&] {
                if (left) {
                    pieces.emplace_back(open);
                    pieces.emplace_back(ConstTermPtr(left));
                    pieces.emplace_back(close);
                } else {
                    pieces.emplace_back(operand(term));
                }
            };
            if (right) {
                addLeft();
                pieces.emplace_back(space);
                pieces.emplace_back(term.operatorString());
                pieces.emplace_back(space);
                const bool chain = bool(right->rightExpression());
                if (chain)
                    pieces.emplace_back(open);
                pieces.emplace_back(ConstTermPtr(right));
                if (chain)
                    pieces.emplace_back(close);
            } else {
                if (term.operatorType() == ZRQueryTermOperatorTypeNOT)
                    pieces.emplace_back(notPrefix);
                addLeft();
            }
        },
        [&](const TextPiece& piece) { text += std::get<QString>(piece); });
    return text;
}

} // namespace

// --- Detection

namespace zr::search::query {

DetectedOperand detectFieldCode(const QString& word)
{
    const QString trimmed = word.trimmed();
    const FieldCodeTable* table = &fieldCodeTable();
    QString rest = trimmed;
    QString code;

    // A tag and a prefix can both name codes; the one first in the
    // dictionary wins, the tag when it is the same code.
    qsizetype tagIndex = -1;
    qsizetype tagStart = -1;
    if (trimmed.endsWith(QLatin1Char(']'))) {
        tagStart = trimmed.lastIndexOf(QLatin1Char('['));
        if (tagStart >= 0)
            tagIndex
                = table->indexByLowerCode.value(trimmed.mid(tagStart + 1, trimmed.size() - tagStart - 2).toLower(), -1);
    }
    qsizetype prefixIndex = -1;
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    if (colon > 0)
        prefixIndex = table->indexByLowerCode.value(trimmed.left(colon).toLower(), -1);
    if (tagIndex >= 0 && (prefixIndex < 0 || tagIndex <= prefixIndex)) {
        code = table->codes.at(tagIndex);
        rest = trimmed.left(tagStart);
    } else if (prefixIndex >= 0) {
        code = table->codes.at(prefixIndex);
        rest = trimmed.mid(colon + 1);
    } else if (cutPrefix(trimmed, QLatin1StringView("intitle:"), &rest)) {
        code = ZRQueryTermFieldCodeTitle;
    } else if (cutPrefix(trimmed, QLatin1StringView("author:"), &rest)) {
        code = ZRQueryTermFieldCodeAuthor;
    } else if (cutPrefix(trimmed, QLatin1StringView("patent:"), &rest)) {
        code = ZRQueryTermFieldCodePatent;
    }

    DetectedOperand operand{trimmedOfSpacesAndTabs(rest), code};
    ZRLogInfo(QStringLiteral("%1 -> %2 (%3)").arg(trimmed.toLower(), operand.text, operand.fieldCode));
    if (!code.isEmpty() && code != ZRQueryTermFieldCodeAll)
        return operand;

    // The cheap tests first: most words hold no digit, "10." or "@".
    const bool digits = hasDigit(rest);
    QString value;
    // An ISBN or an arXiv identifier takes nine characters at least.
    const bool long_ = rest.size() >= 9;
    if (rest.size() == 4 && isYear(rest)) {
        operand.fieldCode = ZRQueryTermFieldCodeDatePublished;
    } else if (rest.size() == 9 && digits && zr::yearRangeValue(rest).length != 0
        && zr::yearRangeValue(rest).location != -1) {
        operand.fieldCode = ZRQueryTermFieldCodeDatePublished;
    } else if (rest.contains(QLatin1String("10.")) && !(value = zr::doiValue(rest)).isNull()) {
        operand = {value, ZRQueryTermFieldCodeDOI};
    } else if (long_ && digits && !(value = zr::import::isbnValue(rest)).isNull()) {
        operand = {value, ZRQueryTermFieldCodeISBN};
    } else if (long_ && digits && !(value = zr::arXivValue(rest)).isNull()) {
        operand = {value, ZRQueryTermFieldCodeIdentifier};
    } else if (rest.contains(QLatin1Char('@')) && !(value = zr::emailValue(rest)).isNull()) {
        operand = {value, ZRQueryTermFieldCodeAffiliation};
    } else if (trimmed.startsWith(QLatin1String("arxiv:"), Qt::CaseInsensitive)) {
        operand.fieldCode = ZRQueryTermFieldCodeIdentifier;
    } else if (rest.size() >= 6 && digits && zr::isNumber(rest)) {
        operand.fieldCode = ZRQueryTermFieldCodeIdentifier;
    } else {
        return operand;
    }
    ZRLogInfo(QStringLiteral("%1 -> auto-detected field code: %2 (%3)")
                  .arg(trimmed.toLower(), operand.text, operand.fieldCode));
    return operand;
}

} // namespace zr::search::query

// --- The term

std::shared_ptr<ZRQueryTerm> ZRQueryTerm::create(
    ZRQueryExpression left, std::shared_ptr<ZRQueryTerm> right, unsigned operatorType)
{
    auto term = std::make_shared<ZRQueryTerm>(Private{}, std::move(left), std::move(right), operatorType);
    if (const TermPtr leftTerm = term->leftTerm())
        leftTerm->setParent(term);
    if (term->m_right)
        term->m_right->setParent(term);
    term->analyseLeftExpression();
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
thread_local std::vector<TermPtr>* releasing = nullptr;
} // namespace

ZRQueryTerm::~ZRQueryTerm()
{
    // Releasing a child whose last owner is this term would release its own
    // children inside, once per level: they go to the list of the outermost
    // term being destroyed instead, so a chain of any length goes in a loop.
    auto takeChildren = [](ZRQueryTerm& term, std::vector<TermPtr>& pending) {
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
    std::vector<TermPtr> pending;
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
    const std::lock_guard guard(m_lock);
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
    return renderText(shared_from_this(), [](const ZRQueryTerm& term) { return term.leftString(); });
}

QString ZRQueryTerm::queryText() const
{
    return renderText(shared_from_this(), [](const ZRQueryTerm& term) {
        const QString word = term.leftString();
        const QString code = term.fieldCode().toLower();
        if (code.isEmpty())
            return word;
        const bool phrase = word.size() >= 2 && word.startsWith(QLatin1Char('"')) && word.endsWith(QLatin1Char('"'));
        if (!phrase)
            return word + QLatin1Char('[') + code + QLatin1Char(']');
        return code.size() <= 4 ? code + QLatin1Char(':') + word : word;
    });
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
