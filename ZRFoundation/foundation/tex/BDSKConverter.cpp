/*
 * Both conversions scan the text once and copy unchanged stretches in bulk, so text is touched
 * only where a table entry or an accent rule applies. The constructor fills the hashes and bit
 * sets from one JSON object, and the const conversion methods then only read them. Toward TeX,
 * text is composed first, a bit set filters out units that need no work, and the table is asked
 * before an accent group is built from the decomposed letter. Back to Unicode, each brace group or
 * dollar span is looked up whole, then tried as an accent command. The free functions at the end
 * go through the shared converter.
 */
#include "ZRFoundation/foundation/tex/BDSKConverter.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/foundation/tex/BuiltInConversionTable.h"
#include "platform/core/ZRLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString ZRTeXConversionTableName = QStringLiteral("BibTeXCharacterConversion");

// A member that is missing or is no object reads as an empty object, so the result is an empty
// hash rather than an error. Entries whose value is no string are dropped.
QHash<QString, QString> stringTable(const QJsonObject& table, const QString& member)
{
    QHash<QString, QString> strings;
    const QJsonObject object = table.value(member).toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            strings.insert(it.key(), it.value().toString());
    }
    return strings;
}

bool isSurrogatePairAt(const QChar* s, qsizetype i, qsizetype n)
{
    // The bound is tested before the next unit is read. A high surrogate without its partner
    // counts as a single unit.
    return s[i].isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate();
}

// How many UTF-16 units the composed character sequence at `i` spans: the
// character (one unit or a surrogate pair) and the combining marks after it.
qsizetype composedSequenceLength(const QChar* s, qsizetype i, qsizetype n)
{
    qsizetype length = isSurrogatePairAt(s, i, n) ? 2 : 1;
    while (i + length < n) {
        const bool pair = isSurrogatePairAt(s, i + length, n);
        // Marks outside the 16-bit range are stored as pairs, so the pair must be joined before
        // its category can be tested.
        const char32_t c = pair ? QChar::surrogateToUcs4(s[i + length], s[i + length + 1]) : s[i + length].unicode();
        if (!QChar::isMark(c))
            break;
        length += pair ? 2 : 1;
    }
    return length;
}

bool isMathForm(const QString& form)
{
    // The size test keeps a lone "$" from counting as both its own opening and closing dollar.
    return form.size() >= 2 && form.startsWith(QLatin1Char('$')) && form.endsWith(QLatin1Char('$'));
}

// Counts, over text that only grows at its end, the dollars and the "\(" and
// "\)" that no backslash escapes. An odd count means the end of the text
// stands inside math. Both "\(" and "\)" count, so that a closed \(...\) span
// leaves the text outside math again.
class MathMarkCounter {
public:
    bool insideMath(const QString& text)
    {
        const QChar* s = text.constData();
        // The position is kept between calls, so each call reads only what was appended since the
        // last one. The caller must therefore pass the same text every time, and may only append
        // to it.
        for (; m_countedUpTo < text.size(); ++m_countedUpTo) {
            const QChar c = s[m_countedUpTo];
            const bool escaped = m_countedUpTo > 0 && s[m_countedUpTo - 1] == QLatin1Char('\\');
            if (escaped)
                continue;
            if (c == QLatin1Char('$'))
                ++m_count;
            else if (c == QLatin1Char('\\') && m_countedUpTo + 1 < text.size()
                     && (s[m_countedUpTo + 1] == QLatin1Char('(') || s[m_countedUpTo + 1] == QLatin1Char(')')))
                ++m_count;
        }
        // After "$a$ $b" the count is 3, so the end is inside math; after "$a$" it is 2 and the
        // end is outside.
        return m_count % 2 == 1;
    }

private:
    qsizetype m_countedUpTo = 0;
    qsizetype m_count = 0;
};

} // namespace

const BDSKConverter& BDSKConverter::sharedConverter()
{
    static const BDSKConverter converter = [] {
        const auto resources = ZRBundle::resourcesBundle();
        const QString path = resources
            ? resources->pathForResource(ZRTeXConversionTableName, QStringLiteral("json"), QStringLiteral("Data"))
            : QString();
        if (path.isEmpty())
            return BDSKConverter(builtInTeXConversionTable(), QStringLiteral("the framework's built-in table"));
        QFile file(path);
        // A file that cannot be opened gives empty bytes, which loadDict logs and loads as empty
        // tables. The built-in table is used only when no path was found.
        const QByteArray json = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return BDSKConverter(json, path);
    }();
    return converter;
}

BDSKConverter::BDSKConverter(const QByteArray& tableJSON, const QString& location)
{
    loadDict(tableJSON, location);
}

void BDSKConverter::loadDict(const QByteArray& tableJSON, const QString& location)
{
    const QJsonDocument document = QJsonDocument::fromJson(tableJSON);
    if (!document.isObject()) {
        ZRLogError(QStringLiteral("Misconfigured json, make sure that BibTeXCharacterConversion.json is a valid json "
                                  "(located at: %1)")
                       .arg(location));
    }
    // For a document that is no object this is an empty object, so loading goes on after the log
    // line and leaves the tables empty.
    const QJsonObject table = document.object();

    // Only one-character keys can be looked up: TeXifying looks at one unit.
    QHash<QString, QString> texify = stringTable(table, QStringLiteral("Roman to TeX"));
    // Inserted second, so a one-way entry replaces a "Roman to TeX" entry with the same key. These
    // entries are not used for the way back.
    texify.insert(stringTable(table, QStringLiteral("One-Way Conversions")));
    for (auto it = texify.cbegin(); it != texify.cend(); ++it) {
        if (it.key().size() == 1)
            m_texifyConversions.insert(it.key(), it.value());
    }

    m_detexifyConversions = stringTable(table, QStringLiteral("TeX to Roman"));
    for (const QString& key : m_detexifyConversions.keys())
        m_longestDetexifyKey = std::max(m_longestDetexifyKey, key.size());

    // Adds the characters that have a canonical decomposition: U+00E9 splits into e and U+0301 and
    // is added, while U+00DF does not split and gets in only as a table key. `last` must stay
    // below 0xFFFF, or the 16-bit counter would wrap and the loop never end.
    const auto candidateRange = [this](char16_t first, char16_t last) {
        for (char16_t c = first; c <= last; ++c) {
            const QString character(QChar{c});
            if (character.normalized(QString::NormalizationForm_D) != character)
                m_finalCharSet.set(c);
        }
    };
    candidateRange(0x0080, 0x024F);
    candidateRange(0x1E00, 0x1EFF);
    // Needs m_texifyConversions filled. A key left out of this set would never be looked up,
    // because the scan skips units that are not in it.
    for (const QString& key : m_texifyConversions.keys())
        m_finalCharSet.set(key.at(0).unicode());

    // Accent groups are built on ASCII letters only. U+01FD splits into U+00E6 and an acute, so
    // without a table entry it stays as it is.
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        m_baseCharacterSetForTeX.set(c);
    for (char16_t c = u'a'; c <= u'z'; ++c)
        m_baseCharacterSetForTeX.set(c);

    m_texifyAccents = stringTable(table, QStringLiteral("Roman to TeX Accents"));
    for (const QString& key : m_texifyAccents.keys()) {
        for (const QChar c : key)
            m_accentCharSet.set(c.unicode());
    }

    const QHash<QString, QString> detexifyAccents = stringTable(table, QStringLiteral("TeX to Roman Accents"));
    for (auto it = detexifyAccents.cbegin(); it != detexifyAccents.cend(); ++it) {
        if (it.key().size() == 1 && it.value().size() == 1)
            m_detexifyAccents.insert(it.key().at(0), it.value().at(0));
    }
}

QString BDSKConverter::copyStringByTeXifyingString(const QString& text) const
{
    if (text.isEmpty())
        return text;
    // Composing first turns an e followed by U+0301 into the single unit U+00E9, which the loop
    // can then match.
    const QString source = text.normalized(QString::NormalizationForm_C);
    const QChar* s = source.constData();
    const qsizetype n = source.size();

    QString result;
    qsizetype copiedUpTo = 0;
    MathMarkCounter math;
    // Copies the pending text before `i`, then the form, and steps over exactly one unit.
    // Everything before copiedUpTo is already in the result, so `i` must not lie before it.
    const auto replace = [&](qsizetype i, const QString& form) {
        if (result.isEmpty())
            result.reserve(n + n / 4 + 16);
        result.append(QStringView(s + copiedUpTo, i - copiedUpTo));
        result.append(form);
        copiedUpTo = i + 1;
    };

    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (!m_finalCharSet.test(c))
            continue;
        const qsizetype sequence = composedSequenceLength(s, i, n);
        if (sequence > 1) {
            // A surrogate pair, or a letter whose combining mark has no
            // precomposed form: TeX has no single form for it.
            i += sequence - 1;
            continue;
        }
        const QString character(QChar{c});
        const auto form = m_texifyConversions.constFind(character);
        if (form != m_texifyConversions.cend()) {
            if (isMathForm(*form)) {
                // The pending text is flushed first so that the counter sees everything before
                // this character. Inside math, a form "$\alpha$" then goes in as "\alpha". Moving
                // copiedUpTo to `i` keeps replace from copying that text twice.
                result.append(QStringView(s + copiedUpTo, i - copiedUpTo));
                copiedUpTo = i;
                if (math.insideMath(result)) {
                    replace(i, form->mid(1, form->size() - 2));
                    continue;
                }
            }
            replace(i, *form);
            continue;
        }
        const QString decomposed = character.normalized(QString::NormalizationForm_D);
        const char16_t base = decomposed.at(0).unicode();
        if (!m_baseCharacterSetForTeX.test(base))
            continue;
        if (decomposed.size() == 1) {
            replace(i, decomposed);
            continue;
        }
        // A letter with two marks, such as U+1EBF (e, circumflex, acute), stays as it is. The
        // second unit exists here because the one-unit case has already been handled.
        if (decomposed.size() > 2 || !m_accentCharSet.test(decomposed.at(1).unicode()))
            continue;
        // The value for an accent named by a letter carries its own blank, as in "c ", so the
        // group becomes "{\c c}" and the command does not run into the letter.
        const QString accent = m_texifyAccents.value(decomposed.mid(1, 1));
        QString letter(QChar{base});
        // An accent above i or j goes on the dotless letter; the accents
        // below the letter keep the dot.
        if ((base == u'i' || base == u'j') && accent != QLatin1String("c ") && accent != QLatin1String("d ")
            && accent != QLatin1String("b "))
            letter.prepend(QLatin1Char('\\'));
        replace(i, QLatin1String("{\\") + accent + letter + QLatin1Char('}'));
    }
    // Each replacement leaves copiedUpTo at 1 or more, so zero means nothing was replaced. The
    // text returned is the composed one, which can differ from the argument.
    if (copiedUpTo == 0)
        return source;
    result.append(QStringView(s + copiedUpTo, n - copiedUpTo));
    return result;
}

QChar BDSKConverter::accentedCharacter(QChar command, QStringView letter) const
{
    const auto accent = m_detexifyAccents.constFind(command);
    if (accent == m_detexifyAccents.cend())
        return {};
    // The dotless letters have no composed forms with these marks, so the plain letter is used for
    // composing.
    if (letter == QLatin1String("\\i"))
        letter = u"i";
    else if (letter == QLatin1String("\\j"))
        letter = u"j";
    if (letter.size() != 1)
        return {};
    const QString composed = (letter.toString() + *accent).normalized(QString::NormalizationForm_C);
    // A pair without a precomposed form, such as q with an acute, stays two units long and gives a
    // null character.
    return composed.size() == 1 ? composed.at(0) : QChar();
}

QString BDSKConverter::copyStringByDeTeXifyingString(const QString& text) const
{
    if (text.isEmpty())
        return text;
    const QChar* s = text.constData();
    const qsizetype n = text.size();
    const auto nextOpening = [&](qsizetype from) {
        for (; from < n; ++from) {
            if (s[from] == QLatin1Char('{') || s[from] == QLatin1Char('$'))
                return from;
        }
        return qsizetype(-1);
    };
    qsizetype open = nextOpening(0);
    // No normalization happens in this direction, so text without an opening comes back unit for
    // unit.
    if (open < 0)
        return text;

    QString result;
    result.reserve(n);
    qsizetype copiedUpTo = 0;
    // The first closer found after an earlier opening stays the first one
    // after every later opening before it, so each closer is searched for once.
    qsizetype braceCloser = -2;
    qsizetype dollarCloser = -2;
    while (open >= 0) {
        const bool brace = s[open] == QLatin1Char('{');
        const QChar closing = brace ? QLatin1Char('}') : QLatin1Char('$');
        qsizetype& closer = brace ? braceCloser : dollarCloser;
        // Here -2 means not searched yet and -1 means there is none. A closer at or before this
        // opening is used up and is searched for again.
        if (closer == -2 || (closer >= 0 && closer <= open))
            closer = text.indexOf(closing, open + 1);
        // One unclosed opening ends the conversion: earlier replacements are kept and the rest is
        // copied as written.
        if (closer < 0) {
            result.append(QStringView(s + copiedUpTo, n - copiedUpTo));
            ZRLogInfo(QStringLiteral("missing closing symbol (%1) in string %2").arg(closing).arg(result));
            return result;
        }
        // The group runs to the first closer, not the matching one. In "{a{\'e}}" the outer try
        // sees "{a{\'e}" and fails, then the inner "{\'e}" is converted and the outer braces stay.
        const QStringView group(s + open, closer - open + 1);
        QString replacement;
        if (group.size() <= m_longestDetexifyKey)
            replacement = m_detexifyConversions.value(group.toString());
        if (replacement.isEmpty() && brace && group.size() >= 3 && group.at(1) == QLatin1Char('\\')) {
            const QChar command = group.at(2);
            const bool blank = group.size() > 3 && group.at(3) == QLatin1Char(' ');
            // A command named by a letter needs the blank; "{\'e}" may go without.
            if (!command.isLetter() || blank) {
                // In "{\c c}" the letter starts at 4 and the length is 6 - 1 - 4 = 1. For "{\}"
                // the start equals the group's size of 3, which the next test turns away.
                const qsizetype start = blank ? 4 : 3;
                if (start < group.size()) {
                    const QChar accented = accentedCharacter(command, group.mid(start, group.size() - 1 - start));
                    if (!accented.isNull())
                        replacement = accented;
                }
            }
        }
        if (!replacement.isEmpty()) {
            result.append(QStringView(s + copiedUpTo, open - copiedUpTo));
            result.append(replacement);
            copiedUpTo = closer + 1;
            open = nextOpening(closer + 1);
        } else {
            // Groups inside an unknown group are still looked at; an unknown
            // math span is passed over whole.
            open = nextOpening(brace ? open + 1 : closer + 1);
        }
    }
    // Also writes out the unknown groups passed since the last replacement, since skipping one
    // does not move copiedUpTo.
    result.append(QStringView(s + copiedUpTo, n - copiedUpTo));
    return result;
}

namespace zr {

QString stringByTeXifyingString(const QString& text)
{
    return BDSKConverter::sharedConverter().copyStringByTeXifyingString(text);
}

QString copyDeTeXifiedString(const QString& text)
{
    return BDSKConverter::sharedConverter().copyStringByDeTeXifyingString(text);
}

} // namespace zr
