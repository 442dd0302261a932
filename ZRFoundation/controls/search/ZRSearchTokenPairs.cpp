#include "ZRFoundation/controls/search/ZRSearchTokenPairs.h"

#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"

#include <algorithm>


namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Blanks and tabs only: a line end inside a token is kept.
QStringView trimmedOfBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// Whether the text is the operator word once upper-cased: the words are
// ASCII, so only ASCII letters are raised.
bool equalsUpperCased(QStringView text, const QString& word)
{
    if (text.size() != word.size())
        return false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        char16_t c = text[at].unicode();
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - (u'a' - u'A'));
        if (c != word[at].unicode())
            return false;
    }
    return true;
}

// One token as a pair, without copying: views into the token, or the type
// constants.
struct TokenParts {
    const QString* constantType = nullptr; // operatorType or allFieldsType
    QStringView type;
    QStringView content;
};

TokenParts partsOfToken(QStringView raw)
{
    using namespace zr::search_tokens;
    const QStringView token = trimmedOfBlanks(raw);
    // Tokens are short: a plain loop finds the colon sooner than a search.
    for (qsizetype colon = 0; colon < token.size(); ++colon) {
        if (token[colon] == u':')
            return {nullptr, token.first(colon), trimmedOfBlanks(token.sliced(colon + 1))};
    }
    // Operators are at most three letters: a longer token is a term at once.
    if (token.size() <= 3) {
        static const QString brackets[] = {QStringLiteral("("), QStringLiteral(")")};
        for (const QString* word : {&ZRQueryTermOperatorOR, &ZRQueryTermOperatorAND, &ZRQueryTermOperatorNOT,
                 &brackets[0], &brackets[1]}) {
            if (equalsUpperCased(token, *word))
                return {&operatorType, operatorType, token};
        }
    }
    return {&allFieldsType, allFieldsType, token};
}

// The part as a string, sharing the token's text when it is all of it.
QString partString(const QString& whole, QStringView part)
{
    if (part.data() == whole.constData() && part.size() == whole.size())
        return whole;
    return part.toString();
}

// QStringView::trimmed() written out: white space as QChar::isSpace() has it.
QStringView trimmedOfSpaces(QStringView text)
{
    const char16_t* begin = text.utf16();
    const char16_t* end = begin + text.size();
    while (begin < end && QChar::isSpace(*begin))
        ++begin;
    while (end > begin && QChar::isSpace(end[-1]))
        --end;
    return QStringView(begin, end - begin);
}

// Writers into a buffer sized beforehand for the worst case: the field sends
// text to its page on every change, and appending character by character to
// a QString costs many times the tokenizing before it.
char16_t* put(char16_t* out, QStringView text)
{
    std::copy(text.utf16(), text.utf16() + text.size(), out);
    return out + text.size();
}

// Each character takes at most six in a JSON string ("\u001f").
constexpr qsizetype jsonCharacterWidth = 6;

char16_t* putJSONString(char16_t* out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    *out++ = u'"';
    const char16_t* const end = text.utf16() + text.size();
    for (const char16_t* at = text.utf16(); at != end; ++at) {
        const char16_t u = *at;
        // Quote, backslash, control characters and U+2028, U+2029 are escaped.
        const bool plain = u < 0x80 ? u >= 0x20 && u != u'"' && u != u'\\' : (u | 1) != 0x2029;
        if (plain) {
            *out++ = u;
            continue;
        }
        *out++ = u'\\';
        switch (u) {
        case u'"': *out++ = u'"'; break;
        case u'\\': *out++ = u'\\'; break;
        case u'\n': *out++ = u'n'; break;
        case u'\r': *out++ = u'r'; break;
        case u'\t': *out++ = u't'; break;
        case u'\b': *out++ = u'b'; break;
        case u'\f': *out++ = u'f'; break;
        default:
            // Other control characters, and the two line separators that end
            // a script line, as escapes.
            *out++ = u'u';
            for (int shift = 12; shift >= 0; shift -= 4)
                *out++ = char16_t(hex[(u >> shift) & 0xF]);
        }
    }
    *out++ = u'"';
    return out;
}

// Grows `text` by `room` characters, lets `write` fill them from a pointer
// and keeps what it wrote.
template <typename Write> void appendWritten(QString& text, qsizetype room, Write write)
{
    const qsizetype before = text.size();
    text.resize(before + room);
    char16_t* begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* end = write(begin + before);
    text.truncate(end - begin);
}

} // namespace

namespace zr::search_tokens {

ZRSearchTokenPair pairForToken(const QString& token)
{
    const TokenParts parts = partsOfToken(token);
    return {parts.constantType ? *parts.constantType : partString(token, parts.type), partString(token, parts.content)};
}

QList<ZRSearchTokenPair> pairsForTokens(const QStringList& tokens)
{
    QList<ZRSearchTokenPair> pairs;
    pairs.reserve(tokens.size());
    for (const QString& token : tokens)
        pairs.append(pairForToken(token));
    return pairs;
}

QString queryForPairs(const QList<ZRSearchTokenPair>& pairs)
{
    qsizetype room = 0;
    bool any = false;
    for (const ZRSearchTokenPair& pair : pairs) {
        if (pair.size() >= 2) {
            room += pair.at(0).size() + pair.at(1).size() + 2;
            any = true;
        }
    }
    // Null only when no pair was used; blank contents still make a query.
    if (!any)
        return QString();
    QString query;
    appendWritten(query, room, [&](char16_t* out) {
        bool first = true;
        for (const ZRSearchTokenPair& pair : pairs) {
            if (pair.size() < 2)
                continue;
            if (!first)
                *out++ = u' ';
            first = false;
            if (pair.at(0) != operatorType) {
                out = put(out, pair.at(0));
                *out++ = u':';
            }
            out = put(out, QStringView(pair.at(1)).trimmed());
        }
        return out;
    });
    return query;
}

QString jsonForPairs(const QList<ZRSearchTokenPair>& pairs)
{
    QString json;
    appendJSONForPairs(json, pairs);
    return json;
}

void appendJSONForPairs(QString& json, const QList<ZRSearchTokenPair>& pairs)
{
    qsizetype room = 2;
    for (const ZRSearchTokenPair& pair : pairs) {
        room += 3;
        for (const QString& item : pair)
            room += item.size() * jsonCharacterWidth + 3;
    }
    appendWritten(json, room, [&](char16_t* out) {
        *out++ = u'[';
        for (qsizetype index = 0; index < pairs.size(); ++index) {
            if (index > 0)
                *out++ = u',';
            *out++ = u'[';
            const ZRSearchTokenPair& pair = pairs.at(index);
            for (qsizetype item = 0; item < pair.size(); ++item) {
                if (item > 0)
                    *out++ = u',';
                out = putJSONString(out, pair.at(item));
            }
            *out++ = u']';
        }
        *out++ = u']';
        return out;
    });
}

void appendJSONAndQueryForTokens(QString& json, QString& query, const QStringList& tokens)
{
    if (tokens.isEmpty()) {
        json += QLatin1String("[]");
        query = QString();
        return;
    }
    // Type and content are parts of the token, or a three-letter type.
    qsizetype jsonRoom = 2;
    qsizetype queryRoom = 0;
    for (const QString& token : tokens) {
        jsonRoom += (token.size() + allFieldsType.size()) * jsonCharacterWidth + 9;
        queryRoom += token.size() + allFieldsType.size() + 2;
    }
    const qsizetype jsonStart = json.size();
    json.resize(jsonStart + jsonRoom);
    // Written over: a query no one else holds keeps its buffer.
    query.resize(queryRoom);
    char16_t* const jsonBegin = reinterpret_cast<char16_t*>(json.data());
    char16_t* const queryBegin = reinterpret_cast<char16_t*>(query.data());
    char16_t* out = jsonBegin + jsonStart;
    char16_t* text = queryBegin;
    *out++ = u'[';
    bool first = true;
    for (const QString& token : tokens) {
        const TokenParts parts = partsOfToken(token);
        if (!first) {
            *out++ = u',';
            *text++ = u' ';
        }
        first = false;
        *out++ = u'[';
        out = putJSONString(out, parts.type);
        *out++ = u',';
        out = putJSONString(out, parts.content);
        *out++ = u']';
        const bool isOperator = parts.constantType ? parts.constantType == &operatorType
                                                   : parts.type.size() == 3 && parts.type == operatorType;
        if (!isOperator) {
            text = put(text, parts.type);
            *text++ = u':';
        }
        text = put(text, trimmedOfSpaces(parts.content));
    }
    *out++ = u']';
    json.truncate(out - jsonBegin);
    query.truncate(text - queryBegin);
}

void appendJSONString(QString& json, QStringView text)
{
    appendWritten(json, text.size() * jsonCharacterWidth + 2, [&](char16_t* out) { return putJSONString(out, text); });
}

namespace {

// A reader of the one shape the page answers: an array of arrays of strings
// (other values inside an element read as empty strings, elements that are no
// arrays as empty pairs, as QJsonDocument would give them).
class PairsReader {
public:
    explicit PairsReader(QStringView text) : m_text(text) {}

    bool read(QList<ZRSearchTokenPair>& pairs)
    {
        skipBlanks();
        if (!take(u'['))
            return false;
        skipBlanks();
        if (take(u']'))
            return atEnd();
        for (;;) {
            ZRSearchTokenPair pair;
            if (!readElement(pair))
                return false;
            pairs.append(std::move(pair));
            skipBlanks();
            if (take(u']'))
                return atEnd();
            if (!take(u','))
                return false;
            skipBlanks();
        }
    }

private:
    bool atEnd()
    {
        skipBlanks();
        return m_at == m_text.size();
    }
    void skipBlanks()
    {
        while (m_at < m_text.size()
            && (m_text[m_at] == u' ' || m_text[m_at] == u'\n' || m_text[m_at] == u'\r' || m_text[m_at] == u'\t'))
            ++m_at;
    }
    bool take(char16_t c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool readElement(ZRSearchTokenPair& pair)
    {
        if (m_at < m_text.size() && m_text[m_at] == u'[') {
            ++m_at;
            skipBlanks();
            if (take(u']'))
                return true;
            for (;;) {
                QString item;
                if (!readValue(&item))
                    return false;
                pair.append(item);
                skipBlanks();
                if (take(u']'))
                    return true;
                if (!take(u','))
                    return false;
                skipBlanks();
            }
        }
        return readValue(nullptr);
    }
    // A string (into `string` when given) or a plain value; nested arrays
    // and objects are refused (the page never sends them).
    bool readValue(QString* string)
    {
        if (m_at >= m_text.size())
            return false;
        if (m_text[m_at] == u'"')
            return readString(string);
        for (const QLatin1String word : {QLatin1String("true"), QLatin1String("false"), QLatin1String("null")}) {
            if (m_text.sliced(m_at).startsWith(word)) {
                m_at += word.size();
                return true;
            }
        }
        const qsizetype start = m_at;
        while (m_at < m_text.size()
            && (m_text[m_at].isDigit() || m_text[m_at] == u'-' || m_text[m_at] == u'+' || m_text[m_at] == u'.'
                || m_text[m_at] == u'e' || m_text[m_at] == u'E'))
            ++m_at;
        return m_at > start;
    }
    bool readString(QString* out)
    {
        ++m_at; // the opening quote
        QString text;
        while (m_at < m_text.size()) {
            // A run without quote, backslash or control character at once.
            const qsizetype run = m_at;
            while (m_at < m_text.size() && m_text[m_at] != u'"' && m_text[m_at] != u'\\' && m_text[m_at].unicode() >= 0x20)
                ++m_at;
            if (m_at > run)
                text += m_text.sliced(run, m_at - run);
            if (m_at >= m_text.size())
                return false;
            const QChar c = m_text[m_at++];
            if (c == u'"') {
                if (out)
                    *out = std::move(text);
                return true;
            }
            if (c.unicode() < 0x20)
                return false;
            if (c != u'\\') {
                text += c;
                continue;
            }
            if (m_at >= m_text.size())
                return false;
            const QChar escape = m_text[m_at++];
            switch (escape.unicode()) {
            case '"': text += u'"'; break;
            case '\\': text += u'\\'; break;
            case '/': text += u'/'; break;
            case 'b': text += u'\b'; break;
            case 'f': text += u'\f'; break;
            case 'n': text += u'\n'; break;
            case 'r': text += u'\r'; break;
            case 't': text += u'\t'; break;
            case 'u': {
                if (m_at + 4 > m_text.size())
                    return false;
                bool ok = false;
                const ushort code = m_text.sliced(m_at, 4).toUShort(&ok, 16);
                if (!ok)
                    return false;
                m_at += 4;
                text += QChar(code);
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace

QList<ZRSearchTokenPair> pairsFromJSON(const QString& json, bool* ok)
{
    QList<ZRSearchTokenPair> pairs;
    const bool read = PairsReader(json).read(pairs);
    if (ok)
        *ok = read;
    return read ? pairs : QList<ZRSearchTokenPair>{};
}

} // namespace zr::search_tokens
