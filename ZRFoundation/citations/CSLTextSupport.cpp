#include "ZRFoundation/citations/CSLTextSupport.h"

#include "platform/core/ZRThreadOwned.h"

#include "ZRFoundation/foundation/CharacterSets.h"
#include "platform/xml/ZRXMLElement.h"

#include <QSet>

#include <algorithm>

namespace zr::csl {

namespace {

class SharedTexts {
public:
    QString share(const QString& text)
    {
        const auto found = m_texts.constFind(text);
        if (found != m_texts.constEnd())
            return *found;
        if (m_texts.size() >= sharedTextLimit) {
            m_texts.removeIf([](const QString& kept) { return kept.isDetached(); });
            if (m_texts.size() >= sharedTextLimit / 2)
                m_texts.clear();
        }
        m_texts.insert(text);
        return text;
    }

private:
    QSet<QString> m_texts;
};

// The tables of a thread; once they have gone at the thread's end (a
// thread-local's destructor may still read items), texts are kept as they
// come.
struct SharedTextTables {
    SharedTexts names;
    SharedTexts values;
    SharedTexts keys;
};

} // namespace

QString sharedText(const QString& text, SharedTextKind kind)
{
    SharedTextTables* tables = text.isEmpty() ? nullptr : zr::threadOwned<SharedTextTables>();
    if (!tables)
        return text;
    switch (kind) {
    case SharedTextKind::Name:
        return tables->names.share(text);
    case SharedTextKind::Value:
        return tables->values.share(text);
    case SharedTextKind::Key:
        return tables->keys.share(text);
    }
    return text;
}

bool isWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isPunctuation(QChar c)
{
    return c.isPunct();
}

bool isAlphanumeric(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

bool isSeparatorPunctuation(QChar c)
{
    switch (c.unicode()) {
    case u'+':
    case u'-':
    case u',':
    case u'.':
    case u';':
    case u'?':
    case u'!':
        return true;
    default:
        return false;
    }
}

bool isUndoubledPunctuation(QChar c)
{
    return c == u':' || isSeparatorPunctuation(c);
}

bool isEndOfSentencePunctuation(QChar c)
{
    return c == u'.' || c == u'?' || c == u'!';
}

bool isEndOfSentencePunctuationExceptPeriod(QChar c)
{
    return c == u'?' || c == u'!';
}

bool isPageRangeSeparator(QChar c)
{
    return zr::pageRangeSeparatorCharacterSet().characterIsMember(c.unicode());
}

bool containsPageRangeSeparator(const QString& text)
{
    for (const QChar c : text) {
        if (isPageRangeSeparator(c))
            return true;
    }
    return false;
}

bool startsWithWhitespace(const QString& text)
{
    return !text.isEmpty() && isWhitespace(text.front());
}

bool endsWithWhitespace(const QString& text)
{
    return !text.isEmpty() && isWhitespace(text.back());
}

namespace {

bool isNumberSeparator(QChar c)
{
    return c == u',' || c == u'-' || c == u'\u2013' || c == u'&';
}

bool isNumberToken(QStringView token)
{
    qsizetype i = 0;
    while (i < token.size() && token.at(i).isLetter())
        ++i;
    const qsizetype digitsStart = i;
    while (i < token.size() && token.at(i) >= u'0' && token.at(i) <= u'9')
        ++i;
    if (i == digitsStart)
        return false;
    while (i < token.size() && token.at(i).isLetter())
        ++i;
    return i == token.size();
}

} // namespace

QList<NumericPiece> numericPieces(const QString& text)
{
    QList<NumericPiece> pieces;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        const bool separator = isNumberSeparator(text.at(i)) || text.at(i).isSpace();
        while (i < text.size() && (isNumberSeparator(text.at(i)) || text.at(i).isSpace()) == separator)
            ++i;
        pieces.append({text.mid(start, i - start), separator});
    }
    return pieces;
}

bool isNumericText(const QString& text)
{
    const QList<NumericPiece> pieces = numericPieces(text);
    if (pieces.isEmpty())
        return false;
    for (qsizetype n = 0; n < pieces.size(); ++n) {
        const NumericPiece& piece = pieces.at(n);
        if (!piece.separator) {
            if (!isNumberToken(piece.text))
                return false;
            continue;
        }
        // Between two numbers stands one separator mark, or a blank alone
        // nowhere: "2 3" is no list, nor is a text that starts or ends with
        // a separator.
        if (n == 0 || n + 1 == pieces.size())
            return false;
        const qsizetype marks = std::count_if(
            piece.text.cbegin(), piece.text.cend(), [](QChar c) { return isNumberSeparator(c); });
        if (marks != 1)
            return false;
    }
    return true;
}

QString romanString(qint64 number)
{
    if (number == 0)
        return QStringLiteral("0");
    if (number < 0 || number >= 6000)
        return QString::number(number);
    static const struct {
        int value;
        const char* numeral;
    } table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"}, {40, "xl"},
        {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}};
    QString text;
    for (const auto& entry : table) {
        while (number >= entry.value) {
            text += QLatin1String(entry.numeral);
            number -= entry.value;
        }
    }
    return text;
}

bool isNumberValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool truthValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (isNumberValue(value))
        return value.toDouble() != 0.0;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return zr::xml::startsWithTruth(value.toString());
    default:
        return false;
    }
}

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

int compareTexts(const QString& a, const QString& b, bool caseInsensitive, bool numeric)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (numeric && isDigit(a.at(i)) && isDigit(b.at(j))) {
            qsizetype endA = i;
            while (endA < a.size() && isDigit(a.at(endA)))
                ++endA;
            qsizetype endB = j;
            while (endB < b.size() && isDigit(b.at(endB)))
                ++endB;
            qsizetype startA = i;
            while (startA + 1 < endA && a.at(startA) == u'0')
                ++startA;
            qsizetype startB = j;
            while (startB + 1 < endB && b.at(startB) == u'0')
                ++startB;
            const qsizetype lengthA = endA - startA;
            const qsizetype lengthB = endB - startB;
            // Numbers compare by value ("9" before "12"); a run of seven
            // digits or more is a date's sort code (the year code, then the
            // month and day where the date has them) and compares digit by
            // digit, so 1979-02 ("900197902") sorts before 1984 ("9001984").
            constexpr qsizetype dateCodeDigits = 7;
            const bool dateCodes = lengthA >= dateCodeDigits && lengthB >= dateCodeDigits;
            if (lengthA != lengthB && !dateCodes)
                return lengthA < lengthB ? -1 : 1;
            if (dateCodes) {
                const int code = QStringView(a).mid(i, endA - i).compare(QStringView(b).mid(j, endB - j));
                if (code != 0)
                    return sign(code);
                i = endA;
                j = endB;
                continue;
            }
            const int digits = QStringView(a).mid(startA, lengthA).compare(QStringView(b).mid(startB, lengthB));
            if (digits != 0)
                return sign(digits);
            i = endA;
            j = endB;
            continue;
        }
        QChar ca = a.at(i);
        QChar cb = b.at(j);
        if (caseInsensitive) {
            ca = ca.toCaseFolded();
            cb = cb.toCaseFolded();
        }
        if (ca != cb)
            return ca.unicode() < cb.unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// Letters whose accent is not a separate mark in Unicode, and ligatures, as
// the letters they are filed under.
QStringView baseLetters(char16_t c)
{
    switch (c) {
    case u'\u00D8': // Ø
    case u'\u00F8':
        return u"o";
    case u'\u0141': // Ł
    case u'\u0142':
        return u"l";
    case u'\u0110': // Đ
    case u'\u0111':
    case u'\u00D0': // Ð
    case u'\u00F0':
        return u"d";
    case u'\u0126': // Ħ
    case u'\u0127':
        return u"h";
    case u'\u0131': // dotless i
        return u"i";
    case u'\u00DF': // ß
    case u'\u1E9E':
        return u"ss";
    case u'\u00C6': // Æ
    case u'\u00E6':
        return u"ae";
    case u'\u0152': // Œ
    case u'\u0153':
        return u"oe";
    case u'\u00DE': // Þ
    case u'\u00FE':
        return u"th";
    default:
        return {};
    }
}

// White space between words folds to one space, which orders before every
// letter: "Dale, Zippy" files before "Dalebout, Arnie".
void appendWordBreak(QString& folded)
{
    if (!folded.isEmpty() && folded.back() != u' ')
        folded.append(u' ');
}

void appendFolded(QString& folded, QChar c, int depth)
{
    const char16_t code = c.unicode();
    if (c.isSpace()) {
        appendWordBreak(folded);
        return;
    }
    if (code < 0x80) {
        if ((code >= u'A' && code <= u'Z'))
            folded.append(QChar(code + (u'a' - u'A')));
        else if (!c.isPunct())
            folded.append(c);
        return;
    }
    if (c.isSurrogate()) {
        folded.append(c);
        return;
    }
    if (const QStringView base = baseLetters(code); !base.isEmpty()) {
        folded.append(base);
        return;
    }
    if (c.isMark() || c.isPunct() || c.category() == QChar::Other_Format)
        return;
    if (depth < 4 && c.decompositionTag() != QChar::NoDecomposition) {
        for (const QChar part : c.decomposition())
            appendFolded(folded, part, depth + 1);
        return;
    }
    folded.append(c.toCaseFolded());
}

} // namespace

QString sortFoldedText(const QString& text)
{
    QString folded;
    folded.reserve(text.size());
    for (const QChar c : text)
        appendFolded(folded, c, 0);
    if (folded.endsWith(u' '))
        folded.chop(1);
    return folded;
}

int compareSortTexts(const QString& text, const QString& folded, const QString& other, const QString& otherFolded)
{
    if (text == other)
        return 0;
    const int result = compareTexts(folded, otherFolded, false, true);
    if (result != 0)
        return result;
    const bool numeric = text.size() != other.size();
    const int caseless = compareTexts(text, other, true, numeric);
    if (caseless != 0)
        return caseless;
    return compareTexts(text, other, false, numeric);
}

int compareSortTexts(const QString& text, const QString& other)
{
    return compareSortTexts(text, sortFoldedText(text), other, sortFoldedText(other));
}

QString dateRangeEndKey(const QString& dateVariable)
{
    return dateVariable + QStringLiteral(" range-end");
}

QString withTypographicApostrophes(const QString& text)
{
    if (!text.contains(u'\''))
        return text;
    QString result = text;
    result.replace(u'\'', u'\u2019');
    return result;
}

bool firstWordIsLowercase(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && !isAlphanumeric(text.at(i)))
        ++i;
    for (; i < text.size() && (isAlphanumeric(text.at(i)) || text.at(i) == u'\'' || text.at(i) == u'\u2019'); ++i) {
        if (text.at(i).isUpper() || text.at(i).isTitleCase())
            return false;
    }
    return true;
}

qsizetype firstWordStart(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && !isAlphanumeric(text.at(i)) && !text.at(i).isSurrogate())
        ++i;
    return i;
}

QString sentenceCase(const QString& text)
{
    const qsizetype start = firstWordStart(text);
    if (start >= text.size())
        return text;
    const qsizetype width = text.at(start).isHighSurrogate() && start + 1 < text.size() ? 2 : 1;
    return text.left(start) + text.mid(start, width).toUpper() + text.mid(start + width);
}

namespace {

// The stop words of title case, the list the CSL schema ships: articles,
// conjunctions and prepositions, some of several words ("according to",
// "vis-à-vis"). The words of a phrase are lower case only together.
const QSet<QString>& titleCaseStopWords()
{
    static const QSet<QString> words = [] {
        const char* const list[] = {"a", "according to", "across", "afore", "after", "against", "ahead of", "along",
            "alongside", "amid", "amidst", "among", "amongst", "an", "and", "anenst", "apart from", "apropos", "apud",
            "around", "as", "as regards", "aside", "astride", "at", "athwart", "atop", "back to", "barring",
            "because of", "before", "behind", "below", "beneath", "beside", "besides", "between", "beyond", "but",
            "by", "c", "ca", "circa", "close to", "d'", "de", "despite", "down", "due to", "during", "et", "except",
            "far from", "for", "forenenst", "from", "given", "in", "inside", "instead of", "into", "lest", "like",
            "modulo", "near", "next", "nor", "notwithstanding", "of", "off", "on", "onto", "or", "out", "outside of",
            "over", "per", "plus", "prior to", "pro", "pursuant to", "qua", "rather than", "regardless of", "sans",
            "since", "so", "such as", "than", "that of", "the", "through", "throughout", "thru", "thruout", "till",
            "to", "toward", "towards", "under", "underneath", "until", "unto", "up", "upon", "v.", "van", "versus",
            "via", "vis-\u00e0-vis", "von", "vs.", "where as", "with", "within", "without", "yet"};
        QSet<QString> set;
        for (const char* word : list)
            set.insert(QString::fromUtf8(word));
        return set;
    }();
    return words;
}

// The longest phrase of title-case stop words starting at the word `first`,
// in words (0 for none). Words of a phrase are joined by one space or a
// hyphen; a word the list writes with a final period ("vs.") has it; a
// phrase that begins a hyphenated compound is none.
qsizetype titleCaseStopPhraseLength(const QString& text, const QList<std::pair<qsizetype, qsizetype>>& words,
    qsizetype first)
{
    constexpr qsizetype longestPhrase = 3;
    const QSet<QString>& stopWords = titleCaseStopWords();
    for (qsizetype length = std::min(longestPhrase, words.size() - first); length > 0; --length) {
        const qsizetype last = first + length - 1;
        bool joined = true;
        for (qsizetype k = first; k < last && joined; ++k) {
            const QStringView between
                = QStringView(text).mid(words.at(k).second, words.at(k + 1).first - words.at(k).second);
            joined = between == u" " || between == u"-";
        }
        if (!joined)
            continue;
        const qsizetype end = words.at(last).second;
        // The first word of a compound is no stop word ("Pro-Environmental"),
        // one inside it may be ("Out-of-Fashion").
        const qsizetype start = words.at(first).first;
        if (end < text.size() && text.at(end) == u'-' && !(start > 0 && text.at(start - 1) == u'-'))
            continue;
        const QString phrase = text.mid(start, end - start);
        if (stopWords.contains(phrase))
            return length;
        if (end < text.size() && text.at(end) == u'.' && stopWords.contains(phrase + u'.'))
            return length;
    }
    return 0;
}

} // namespace

QString titleCase(const QString& text, const std::function<bool(qsizetype)>& isProtected, bool stopWordsLower)
{
    QString result = text;
    auto inWord = [&result](qsizetype i) {
        const QChar c = result.at(i);
        return isAlphanumeric(c) || c.isSurrogate() || c == u'\'' || c == u'\u2019';
    };
    // The words, and whether a subtitle starts before each.
    QList<std::pair<qsizetype, qsizetype>> words;
    QList<bool> startsTitle;
    bool firstWord = true;
    qsizetype i = 0;
    while (i < result.size()) {
        if (!isAlphanumeric(result.at(i)) && !result.at(i).isSurrogate()) {
            // A subtitle starts like a title.
            if (result.at(i) == u':' || result.at(i) == u'?' || result.at(i) == u'!')
                firstWord = true;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < result.size() && inWord(end))
            ++end;
        words.append({i, end});
        startsTitle.append(firstWord);
        firstWord = false;
        i = end;
    }
    // Words of a stop phrase; a phrase cannot span a subtitle's start, as
    // its words are joined by a blank or a hyphen alone.
    QList<bool> stop(words.size(), false);
    for (qsizetype w = 0; stopWordsLower && w < words.size();) {
        const qsizetype length = titleCaseStopPhraseLength(result, words, w);
        for (qsizetype k = w; k < w + length; ++k)
            stop[k] = true;
        w += std::max<qsizetype>(length, 1);
    }
    for (qsizetype w = 0; w < words.size(); ++w) {
        const auto [start, end] = words.at(w);
        // The last word is capitalised like the first, small or not.
        if (stop.at(w) && !startsTitle.at(w) && w + 1 < words.size())
            continue;
        const QStringView word = QStringView(result).mid(start, end - start);
        // A word with a capital of its own ("iPad", "DNA") is written as it is.
        const bool hasCapital = std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isUpper(); });
        // A lone letter after a hyphen labels what it follows ("07-x",
        // "type-a"), and a lone Greek letter is a symbol ("β-carotene"):
        // neither is a word to capitalise.
        const bool label = word.size() == 1 && start > 0
            && (result.at(start - 1) == u'-' || result.at(start - 1) == u'\u2010' || result.at(start - 1) == u'\u2011');
        const bool symbol = word.size() == 1 && word.front().script() == QChar::Script_Greek;
        if (label || symbol)
            continue;
        if (!hasCapital && !(isProtected && isProtected(start))) {
            const qsizetype width = result.at(start).isHighSurrogate() && start + 1 < result.size() ? 2 : 1;
            const QString upper = result.mid(start, width).toUpper();
            // A letter whose capital is longer (ß) keeps its place instead.
            if (upper.size() == width)
                result.replace(start, width, upper);
        }
    }
    return result;
}

} // namespace zr::csl
