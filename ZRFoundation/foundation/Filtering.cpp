/*
 * Cleans and shortens texts, returning the result and leaving the argument as it was. Some
 * functions work on single UTF-16 units, while others join surrogate pairs first so that a
 * character outside the basic plane is judged whole. Two build on a neighbour: removing returns
 * ends by halving double blanks, and removing accents and spaces starts from the accent-free text.
 * The e-mail and web patterns are compiled on first use and then shared.
 */
#include "ZRFoundation/foundation/Filtering.h"

#include "platform/regex/ZRRegex.h"

namespace zr {

QString stringByTrimmingWhitespace(const QString& text)
{
    return text.trimmed();
}

QString stringByReplacingNonRegularWhitespaceAndNewlinesWithSpaces(const QString& text)
{
    QString out = text;
    // Replaces one for one, so the length stays the same and CR LF becomes two blanks here.
    for (QChar& c : out)
        if (c != QLatin1Char(' ') && c.isSpace())
            c = QLatin1Char(' ');
    return out;
}

QString stringByRemovingInvalidCharacters(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        const bool kept = c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
        // Surrogates have a category of their own, so both halves of a pair pass through.
        if (kept || (category != QChar::Other_Control && category != QChar::Other_Format))
            out.append(c);
    }
    return out;
}

QString stringByRemovingReturnsAndTabs(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'\t':
            break;
        case u'\r':
            // Skipping the line feed makes "a\r\nb" come out as "a b" with one blank. Tabs leave
            // nothing behind, so "a\tb" becomes "ab".
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char(' ');
            break;
        case u'\n':
        case 0x000B:
        case 0x000C:
        case 0x0085:
        case 0x2028:
        case 0x2029:
            out += QLatin1Char(' ');
            break;
        default:
            out += text[i];
        }
    }
    return out;
}

QString stringByFilteringLettersAndWhitespace(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Digits are among what is dropped: "Vol. 12, a-b" becomes "Vol. , a-b".
    const QList<uint> codePoints = text.toUcs4();
    for (const uint c : codePoints) {
        const bool keep = QChar::isLetter(c) || QChar::isMark(c) || QChar::isSpace(c) || c == u'.' || c == u','
            || c == u';' || c == u'-';
        if (keep) {
            const auto character = QChar::fromUcs4(c);
            out += QStringView(character);
        }
    }
    return out;
}

QString stringByRemovingDoubleSpaces(const QString& text)
{
    QString out = text;
    return out.replace(QLatin1String("  "), QLatin1String(" "));
}

QString stringByRemovingReturns(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    // This makes CR LF a single blank in the end, but three line feeds in a row still leave two.
    return stringByRemovingDoubleSpaces(out);
}

namespace {

// One pass of the tag pattern "<[^>]+>" from the left, in linear time: a "<"
// followed by something other than ">" opens a tag that the next ">" closes;
// once no ">" follows, nothing further can match.
QString strippedHTMLTagsOnce(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size) {
        const QChar c = text.at(at);
        // The pattern needs at least one character inside the tag, so "<>" and a "<" at the very
        // end are copied as text.
        if (c != QLatin1Char('<') || at + 1 >= size || text.at(at + 1) == QLatin1Char('>')) {
            out.append(c);
            ++at;
            continue;
        }
        // Whatever stands before the next ">" goes, markup or not: "1 < 2 and 3 > 2" becomes "1
        // 2".
        const qsizetype close = text.indexOf(QLatin1Char('>'), at + 1);
        if (close < 0) {
            out.append(QStringView(text).mid(at));
            break;
        }
        at = close + 1;
    }
    return out;
}

} // namespace

QString stringByStrippingHTML(const QString& text)
{
    // Each pass that changes the text shortens it, so the passes end.
    QString out = text;
    for (;;) {
        QString stripped = strippedHTMLTagsOnce(out);
        // A pass can only delete, so equal sizes mean that nothing was removed.
        if (stripped.size() == out.size())
            return stripped;
        out = std::move(stripped);
    }
}

QString stringByTrimmingToLength(const QString& text, qsizetype length)
{
    if (length < 0)
        length = 0;
    if (text.size() <= length)
        return text;
    qsizetype cut = length;
    // If the last unit kept is the first half of a pair, the whole pair goes. The dots come on top
    // of `length`: "Hello world" cut to 6 gives "Hello...", 8 units long.
    if (cut > 0 && text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut).trimmed() + QLatin1String("...");
}

QString stringByPrefixingWithCharacter(const QString& text, const QString& character, qsizetype width)
{
    if (character.isEmpty() || text.size() >= width)
        return text;
    // The count is in UTF-16 units and positive after the check above: "7" padded with "0" to
    // width 3 gives "007".
    return character.repeated(width - text.size()) + text;
}

QString stringByRemovingAccents(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const char16_t u = c.unicode();
        // Decomposition turns "é" into "e" and a combining mark, and the mark fails this test. So
        // do letters that have no decomposition, and signs above U+003F such as "@" and "_".
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= 0x20 && u <= 0x3F))
            out += c;
    }
    return out;
}

QString stringByRemovingAccentsAndSpaces(const QString& text)
{
    const QString plain = stringByRemovingAccents(text);
    QString out;
    out.reserve(plain.size());
    for (const QChar c : plain) {
        const char16_t u = c.unicode();
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            out += c;
    }
    return out;
}

QString stringByRemovingCharactersFromSet(const QString& text, const ZRCharacterSet& set)
{
    QString out;
    out.reserve(text.size());
    bool removed = false;
    for (qsizetype i = 0; i < text.size();) {
        // An unpaired surrogate is looked up in the set by its own value.
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (set.characterIsMember(c))
            removed = true;
        else
            out += QStringView(text).mid(i, width);
        i += width;
    }
    return removed ? out : text;
}

QString stringByRemovingPeriods(const QString& text)
{
    QString out = text;
    return out.remove(QLatin1Char('.'));
}

QString stringByTrimmingPeriods(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('.'))
        ++begin;
    // In a text made up of full stops `begin` has already reached `end`, so this loop does not run
    // and the result is empty.
    while (end > begin && text.at(end - 1) == QLatin1Char('.'))
        --end;
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

namespace {

const ZRRegex& emailRegex()
{
    // The domain needs at least one dot, so a bare host name after the "@" does not match.
    static const ZRRegex regex(
        QStringLiteral("[a-zA-Z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[a-zA-Z0-9!#$%&'*+/=?^_`{|}~-]+)*@"
                       "(?:[a-zA-Z0-9](?:[a-zA-Z0-9-]*[a-zA-Z0-9])?\\.)+[a-zA-Z0-9](?:[a-zA-Z0-9-]*[a-zA-Z0-9])?"));
    return regex;
}

const ZRRegex& urlRegex()
{
    static const ZRRegex regex(QStringLiteral("\\b(?:(?:https?|ftp)://|www\\.)[^\\s\"'<>]+"), ZRRegex::CaseInsensitive);
    return regex;
}

bool isTrimmedAfterFiltering(QChar c)
{
    static const QString trimmed = QStringLiteral(".,\";:{}[]!#$%^&*()");
    return c.isSpace() || trimmed.contains(c);
}

} // namespace

QString stringByFilteringEmailAndURL(const QString& text)
{
    QString out = text;
    bool found = false;
    // The web address is looked for in the text already rid of the e-mail address, so the match
    // positions fit the current `out`.
    for (const ZRRegex* regex : {&emailRegex(), &urlRegex()}) {
        const ZRRegexMatch match = regex->match(out);
        if (match.hasMatch()) {
            out.remove(match.capturedStart(), match.capturedLength());
            found = true;
        }
    }
    // Without a match the ends are not trimmed either: "(abc)" keeps its brackets.
    if (!found)
        return text;
    qsizetype start = 0, end = out.size();
    while (start < end && isTrimmedAfterFiltering(out[start]))
        ++start;
    while (end > start && isTrimmedAfterFiltering(out[end - 1]))
        --end;
    return out.mid(start, end - start);
}

} // namespace zr
