#include "ZRFoundation/controls/search/ZRSearchTokenPairs.h"

#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"


namespace {

// Blanks and tabs only: a line end inside a token is kept.
QString trimmedOfBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    if (start == 0 && end == text.size())
        return text; // shared, not copied
    return text.mid(start, end - start);
}

} // namespace

namespace zr::search_tokens {

ZRSearchTokenPair pairForToken(const QString& rawToken)
{
    const QString token = trimmedOfBlanks(rawToken);
    const qsizetype colon = token.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        // Operators are at most three letters: a longer token is a term
        // without upper-casing it first.
        if (token.size() <= 3) {
            const QString upper = token.toUpper();
            for (const QString& word : {ZRQueryTermOperatorOR, ZRQueryTermOperatorAND, ZRQueryTermOperatorNOT,
                     QStringLiteral("("), QStringLiteral(")")}) {
                if (upper == word)
                    return {operatorType, token};
            }
        }
        return {allFieldsType, token};
    }
    return {token.left(colon), trimmedOfBlanks(token.mid(colon + 1))};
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
    QString query;
    qsizetype length = 0;
    for (const ZRSearchTokenPair& pair : pairs)
        length += pair.size() < 2 ? 0 : pair.at(0).size() + pair.at(1).size() + 2;
    query.reserve(length);
    bool first = true;
    for (const ZRSearchTokenPair& pair : pairs) {
        if (pair.size() < 2)
            continue;
        if (!first)
            query += QLatin1Char(' ');
        first = false;
        if (pair.at(0) != operatorType) {
            query += pair.at(0);
            query += QLatin1Char(':');
        }
        query += QStringView(pair.at(1)).trimmed();
    }
    // Null only when no pair was used; blank contents still make a query.
    return first ? QString() : query;
}

QString jsonForPairs(const QList<ZRSearchTokenPair>& pairs)
{
    QString json;
    appendJSONForPairs(json, pairs);
    return json;
}

void appendJSONForPairs(QString& json, const QList<ZRSearchTokenPair>& pairs)
{
    // Written by hand: the field sends pairs to its page on every change, and
    // a general JSON document costs many times the tokenizing before it.
    // Room for the text without escapes: quotes, commas and brackets.
    qsizetype length = 2;
    for (const ZRSearchTokenPair& pair : pairs) {
        length += 3;
        for (const QString& item : pair)
            length += item.size() + 3;
    }
    json.reserve(json.size() + length);
    json += QLatin1Char('[');
    for (qsizetype index = 0; index < pairs.size(); ++index) {
        if (index > 0)
            json += QLatin1Char(',');
        json += QLatin1Char('[');
        const ZRSearchTokenPair& pair = pairs.at(index);
        for (qsizetype item = 0; item < pair.size(); ++item) {
            if (item > 0)
                json += QLatin1Char(',');
            appendJSONString(json, pair.at(item));
        }
        json += QLatin1Char(']');
    }
    json += QLatin1Char(']');
}

void appendJSONString(QString& json, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    json += QLatin1Char('"');
    qsizetype plain = 0; // the start of the run of characters needing no escape
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t u = text[at].unicode();
        const bool escaped = u == '"' || u == '\\' || u < 0x20 || u == 0x2028 || u == 0x2029;
        if (!escaped)
            continue;
        json += text.sliced(plain, at - plain);
        plain = at + 1;
        switch (u) {
        case '"': json += QLatin1String("\\\""); break;
        case '\\': json += QLatin1String("\\\\"); break;
        case '\n': json += QLatin1String("\\n"); break;
        case '\r': json += QLatin1String("\\r"); break;
        case '\t': json += QLatin1String("\\t"); break;
        case '\b': json += QLatin1String("\\b"); break;
        case '\f': json += QLatin1String("\\f"); break;
        default:
            // Other control characters, and the two line separators that end
            // a script line, as escapes.
            json += QLatin1String("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                json += QLatin1Char(hex[(u >> shift) & 0xF]);
        }
    }
    json += text.sliced(plain);
    json += QLatin1Char('"');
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
