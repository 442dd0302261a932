#include "ZRFoundation/foundation/NameParsing.h"

#include "ZRFoundation/foundation/NameComponents.h"
#include "platform/core/ZRLog.h"
#include "platform/regex/ZRRegex.h"

#include <QSet>

namespace zr {

namespace {

// One word of a name. Braces are removed from the text; a word that was one
// brace group is taken literally.
struct Word {
    QString text;
    bool braced = false;
};
using Words = QList<Word>;

bool isApostrophe(QChar c)
{
    return c == QLatin1Char('\'') || c == QChar(0x2019);
}

bool endsWithCommandName(const QString& text)
{
    qsizetype at = text.size();
    while (at > 0 && text[at - 1].unicode() < 128 && text[at - 1].isLetter())
        --at;
    return at < text.size() && at > 0 && text[at - 1] == QLatin1Char('\\');
}

Words wordsOf(QStringView text)
{
    Words words;
    Word word;
    bool inWord = false;
    bool openedWithBrace = false;
    bool closedAtEnd = false;
    int topLevelGroups = 0;
    int depth = 0;
    // For each open group, whether it is a TeX command's argument, whose
    // braces stay so that the command and its argument do not run together.
    QList<bool> argumentGroups;
    const auto finish = [&] {
        if (inWord && !word.text.isEmpty()) {
            word.braced = openedWithBrace && closedAtEnd && topLevelGroups == 1;
            words.append(word);
        }
        word = Word();
        inWord = openedWithBrace = closedAtEnd = false;
        topLevelGroups = 0;
    };
    for (qsizetype at = 0; at < text.size(); ++at) {
        const QChar c = text[at];
        if (depth == 0 && c.isSpace()) {
            finish();
            continue;
        }
        if (!inWord) {
            inWord = true;
            openedWithBrace = c == QLatin1Char('{');
        }
        closedAtEnd = false;
        if (c == QLatin1Char('{')) {
            if (depth++ == 0)
                ++topLevelGroups;
            argumentGroups.append(endsWithCommandName(word.text));
            if (argumentGroups.constLast())
                word.text += c;
            continue;
        }
        if (c == QLatin1Char('}')) {
            if (!argumentGroups.isEmpty() && argumentGroups.takeLast()) {
                word.text += c;
                if (depth > 0 && --depth == 0)
                    closedAtEnd = true;
                continue;
            }
            if (depth > 0 && --depth == 0)
                closedAtEnd = true;
            // A TeX command name the group ended ("{\TeX} Users") must not
            // run on into what follows once the braces are gone.
            if (at + 1 < text.size() && (text[at + 1].isLetter() || (depth > 0 && text[at + 1].isSpace()))
                && endsWithCommandName(word.text))
                word.text += QStringLiteral("{}");
            continue;
        }
        word.text += c;
    }
    finish();
    return words;
}

// The same length as `text`, with everything inside braces (and the braces)
// replaced by a letter, so separators are only found outside braces.
QString bracesMasked(const QString& text)
{
    QString masked = text;
    int depth = 0;
    for (QChar& c : masked) {
        const bool open = c == QLatin1Char('{');
        const bool close = c == QLatin1Char('}');
        if (open)
            ++depth;
        if (depth > 0)
            c = QLatin1Char('x');
        if (close && depth > 0)
            --depth;
    }
    return masked;
}

// `text` cut at every occurrence of `separator` outside braces; pieces trimmed.
QStringList splitOutsideBraces(const QString& text, QChar separator)
{
    const QString masked = bracesMasked(text);
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= masked.size(); ++i) {
        if (i == masked.size() || masked[i] == separator) {
            pieces.append(text.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    return pieces;
}

QString joined(const Words& words, qsizetype from = 0, qsizetype to = -1)
{
    if (to < 0)
        to = words.size();
    QStringList texts;
    for (qsizetype i = from; i < to; ++i)
        texts.append(words[i].text);
    return texts.join(QLatin1Char(' '));
}

QChar firstLetter(const QString& text)
{
    for (const QChar c : text) {
        if (c.isLetter())
            return c;
    }
    return {};
}

const QSet<QString>& knownParticles()
{
    static const QSet<QString> particles{QStringLiteral("van"), QStringLiteral("von"), QStringLiteral("der"),
        QStringLiteral("den"), QStringLiteral("dem"), QStringLiteral("de"), QStringLiteral("del"),
        QStringLiteral("della"), QStringLiteral("delle"), QStringLiteral("dello"), QStringLiteral("dei"),
        QStringLiteral("degli"), QStringLiteral("di"), QStringLiteral("da"), QStringLiteral("dal"),
        QStringLiteral("das"), QStringLiteral("do"), QStringLiteral("dos"), QStringLiteral("du"), QStringLiteral("des"),
        QStringLiteral("la"), QStringLiteral("le"), QStringLiteral("les"), QStringLiteral("lo"), QStringLiteral("ten"),
        QStringLiteral("ter"), QStringLiteral("te"), QStringLiteral("het"), QStringLiteral("vom"), QStringLiteral("zu"),
        QStringLiteral("zum"), QStringLiteral("zur"), QStringLiteral("auf"), QStringLiteral("aus"),
        QStringLiteral("af"), QStringLiteral("av"), QStringLiteral("op"), QStringLiteral("'t"), QStringLiteral("'s"),
        QStringLiteral("\u2019t"), QStringLiteral("\u2019s"), QStringLiteral("ibn"), QStringLiteral("bin"),
        QStringLiteral("bint"), QStringLiteral("ben"), QStringLiteral("al"), QStringLiteral("el"),
        QStringLiteral("st.")};
    return particles;
}

// An elided particle written as its own word: "d'", "l'", "dell'".
bool isElidedParticle(const QString& text)
{
    if (text.size() < 2 || text.size() > 5 || !isApostrophe(text.back()))
        return false;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (!text[i].isLower())
            return false;
    }
    return true;
}

// Whether a word is a particle. Known particles always are; other lower-case
// words only when `caseMarksParticles` (the name also has capitalized words).
bool isParticle(const Word& word, bool caseMarksParticles)
{
    if (word.braced || word.text.isEmpty())
        return false;
    const QChar letter = firstLetter(word.text);
    if (letter.isNull() || !letter.isLower())
        return false;
    if (knownParticles().contains(word.text) || isElidedParticle(word.text))
        return true;
    return caseMarksParticles;
}

bool isKnownParticle(const Word& word)
{
    return isParticle(word, false);
}

bool isSuffixWord(const Word& word)
{
    if (word.braced)
        return false;
    static const QSet<QString> caseless{QStringLiteral("jr"), QStringLiteral("jr."), QStringLiteral("jnr"),
        QStringLiteral("jnr."), QStringLiteral("sr"), QStringLiteral("sr."), QStringLiteral("snr"),
        QStringLiteral("snr."), QStringLiteral("esq"), QStringLiteral("esq."), QStringLiteral("2nd"),
        QStringLiteral("3rd"), QStringLiteral("4th")};
    static const QSet<QString> exact{QStringLiteral("II"), QStringLiteral("III"), QStringLiteral("IV")};
    return exact.contains(word.text) || caseless.contains(word.text.toLower());
}

bool isSuffixPart(const QString& part)
{
    const Words words = wordsOf(part);
    if (words.isEmpty())
        return false;
    for (const Word& word : words) {
        if (!isSuffixWord(word))
            return false;
    }
    return true;
}

bool isArabicNameElement(const Word& word)
{
    static const QSet<QString> elements{
        QStringLiteral("Ibn"), QStringLiteral("Bin"), QStringLiteral("Bint"), QStringLiteral("Abu")};
    return !word.braced && elements.contains(word.text);
}

// "y" (Spanish) and "e" (Portuguese) joining the two family names of a
// compound last name.
bool isCompoundConjunction(const Word& word)
{
    return !word.braced && (word.text == QLatin1String("y") || word.text == QLatin1String("e"));
}

// Splits "d'Alembert" into the particle "d'" and "Alembert"; false when the
// word does not begin with an elided lower-case particle before a capital.
bool splitElidedParticle(const Word& word, QString* particle, QString* rest)
{
    if (word.braced)
        return false;
    const QString& text = word.text;
    if (text.isEmpty() || !text[0].isLower())
        return false;
    for (qsizetype i = 1; i <= 4 && i + 1 < text.size(); ++i) {
        if (isApostrophe(text[i])) {
            if (!text[i + 1].isUpper())
                return false;
            *particle = text.left(i + 1);
            *rest = text.mid(i + 1);
            return true;
        }
        if (!text[i].isLower())
            return false;
    }
    return false;
}

// Whether the word is an initial ("J.", "J", "J.-P.") or run-together initials
// ("J.R.R.").
bool isInitials(const Word& word)
{
    if (word.braced)
        return false;
    static const ZRRegex initials(QStringLiteral("(?:\\p{Lu}\\.?(?:-\\p{Lu}\\.?)?)+"));
    return initials.matchesEntirely(word.text);
}

// Whether the text is two or more run-together initials, "J.R.R.".
bool isRunTogetherInitials(const QString& text)
{
    if (text.size() < 4 || text.size() % 2 != 0)
        return false;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        if (!text[i].isUpper() || text[i + 1] != QLatin1Char('.'))
            return false;
    }
    return true;
}

// "J.R.R." becomes "J." "R." "R."; other words stay as they are.
Words spreadInitials(const Words& words)
{
    Words spread;
    for (const Word& word : words) {
        if (word.braced || !isRunTogetherInitials(word.text)) {
            spread.append(word);
            continue;
        }
        for (qsizetype i = 0; i < word.text.size(); i += 2)
            spread.append(Word{word.text.mid(i, 2), false});
    }
    return spread;
}

bool hasCapitalizedWord(const QStringList& parts)
{
    for (const QString& part : parts) {
        bool atWordStart = true;
        for (const QChar c : part) {
            if (c.isSpace() || c == QLatin1Char('{') || c == QLatin1Char('}')) {
                atWordStart = true;
            } else if (atWordStart && c.isLetter()) {
                if (c.isUpper())
                    return true;
                atWordStart = false;
            }
        }
    }
    return false;
}

// Whether a word, lower-cased and without trailing dots and commas, names
// a body: "University", "Inc.".
bool isBodyWord(const QString& bare)
{
    static const QSet<QString> bodies{QStringLiteral("organization"), QStringLiteral("organisation"),
        QStringLiteral("organizzazione"), QStringLiteral("organización"), QStringLiteral("university"),
        QStringLiteral("universität"), QStringLiteral("université"), QStringLiteral("universidad"),
        QStringLiteral("università"), QStringLiteral("universiteit"), QStringLiteral("institute"),
        QStringLiteral("institut"), QStringLiteral("instituto"), QStringLiteral("istituto"),
        QStringLiteral("association"), QStringLiteral("society"), QStringLiteral("committee"),
        QStringLiteral("council"), QStringLiteral("department"), QStringLiteral("ministry"), QStringLiteral("agency"),
        QStringLiteral("foundation"), QStringLiteral("corporation"), QStringLiteral("consortium"),
        QStringLiteral("collaboration"), QStringLiteral("commission"), QStringLiteral("federation"),
        QStringLiteral("laboratory"), QStringLiteral("laboratories"), QStringLiteral("inc"), QStringLiteral("ltd"),
        QStringLiteral("llc"), QStringLiteral("gmbh"), QStringLiteral("plc")};
    return bodies.contains(bare);
}

QString bareWord(const QString& text)
{
    QString bare = text.toLower();
    while (!bare.isEmpty() && (bare.back() == QLatin1Char('.') || bare.back() == QLatin1Char(',')))
        bare.chop(1);
    return bare;
}

bool namesAnInstitution(const QString& text)
{
    for (const Word& word : wordsOf(text)) {
        if (word.braced)
            continue;
        if (isBodyWord(bareWord(word.text)))
            return true;
    }
    return false;
}

// The parts of a parsed name, turned into a name map at the end.
struct NameParts {
    QStringList suffixes;
    QStringList droppingParticles;
    QStringList nonDroppingParticles;
    QString lastName;
    QString firstName;
    QString middleNames;

    QVariantMap toMap() const
    {
        QVariantMap name;
        const auto put = [&name](const QString& key, const QString& value) {
            if (!value.isEmpty())
                name.insert(key, value);
        };
        put(ZRLastNameKey, lastName);
        put(ZRNonDroppingParticleKey, nonDroppingParticles.join(QLatin1Char(' ')));
        put(ZRDroppingParticleKey, droppingParticles.join(QLatin1Char(' ')));
        put(ZRFirstNameKey, firstName);
        put(ZRMiddleNamesKey, middleNames);
        put(ZRSuffixKey, suffixes.join(QLatin1Char(' ')));
        return name;
    }
};

void readGivenNames(const Words& given, NameParts& parts)
{
    const Words words = spreadInitials(given);
    if (words.isEmpty())
        return;
    parts.firstName = words.first().text;
    parts.middleNames = joined(words, 1);
}

// A name written "First Middle particles Last Suffix".
void readDirectName(Words words, bool caseMarksParticles, NameParts& parts)
{
    QStringList suffixes;
    while (words.size() > 1 && isSuffixWord(words.last()))
        suffixes.prepend(words.takeLast().text);
    parts.suffixes = suffixes + parts.suffixes;
    if (words.isEmpty())
        return;

    qsizetype start = words.size() - 1;
    QString particle, rest;
    if (splitElidedParticle(words[start], &particle, &rest)) {
        parts.lastName = rest;
        parts.droppingParticles.prepend(particle);
    } else {
        parts.lastName = words[start].text;
        while (start > 0 && isArabicNameElement(words[start - 1])) {
            --start;
            parts.lastName = words[start].text + QLatin1Char(' ') + parts.lastName;
        }
        if (start >= 3 && isCompoundConjunction(words[start - 1]) && firstLetter(words[start - 2].text).isUpper()) {
            parts.lastName = joined(words, start - 2, start) + QLatin1Char(' ') + parts.lastName;
            start -= 2;
        }
    }
    // The first word is a given name unless it is a known particle.
    while (start > 0
        && (start - 1 > 0 ? isParticle(words[start - 1], caseMarksParticles) : isKnownParticle(words[start - 1]))) {
        --start;
        parts.droppingParticles.prepend(words[start].text);
    }
    readGivenNames(words.mid(0, start), parts);
}

// The family-name part of an inverted name, or a last-name field:
// "particles Last Suffix".
void readFamilyName(Words words, bool caseMarksParticles, NameParts& parts)
{
    QStringList suffixes;
    while (words.size() > 1 && isSuffixWord(words.last()))
        suffixes.prepend(words.takeLast().text);
    parts.suffixes = suffixes + parts.suffixes;

    qsizetype start = 0;
    while (start + 1 < words.size() && isParticle(words[start], caseMarksParticles))
        parts.nonDroppingParticles.append(words[start++].text);
    if (start >= words.size())
        return;
    QString particle, rest;
    if (splitElidedParticle(words[start], &particle, &rest)) {
        parts.nonDroppingParticles.append(particle);
        words[start].text = rest;
    }
    parts.lastName = joined(words, start);
}

// The given-name part of an inverted name: "First Middle particles".
void readInvertedGivenNames(Words words, NameParts& parts)
{
    QStringList particles;
    while (!words.isEmpty() && isKnownParticle(words.last()))
        particles.prepend(words.takeLast().text);
    parts.droppingParticles = particles + parts.droppingParticles;
    readGivenNames(words, parts);
}

// The comma parts of a name, suffix parts moved to the suffixes.
QStringList nameParts(const QString& text, NameParts& parts)
{
    QStringList pieces = splitOutsideBraces(text, QLatin1Char(','));
    pieces.removeAll(QString());
    QStringList kept;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0 && isSuffixPart(pieces[i]))
            parts.suffixes.append(pieces[i]);
        else
            kept.append(pieces[i]);
    }
    return kept;
}

// The institution a text names, wholly in braces or by a word naming a body.
std::optional<QString> institutionName(const QString& text)
{
    if (text.startsWith(QLatin1Char('{'))) {
        const Words words = wordsOf(text);
        if (words.size() == 1 && words.first().braced)
            return words.first().text.trimmed();
    }
    if (namesAnInstitution(text))
        return text;
    return std::nullopt;
}

// A name of plain capitalised words, "First Middle Last" or "Last, First
// Middle", read directly: without braces, digits or other marks, no word
// of it lower case (no particle, conjunction or elided particle), a suffix,
// an Arabic name element or a body's name, the general reading below comes
// to the last word (or the part before the comma) as the last name and the
// other words as given names. Most names of search answers are such; any
// other text gives nullopt and is read by the general rules.
std::optional<QVariantMap> plainCapitalisedName(const QString& text)
{
    qsizetype comma = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u',') {
            if (comma >= 0)
                return std::nullopt;
            comma = i;
        } else if (c != u' ' && c != u'.' && c != u'-' && c != u'\'' && (c.isSurrogate() || !c.isLetter())) {
            return std::nullopt;
        }
    }
    const QStringView whole(text);
    const QStringView family = comma < 0 ? QStringView() : whole.left(comma).trimmed();
    const QStringView given = comma < 0 ? whole : whole.mid(comma + 1).trimmed();
    if (comma >= 0 && (family.isEmpty() || given.isEmpty()))
        return std::nullopt;
    const auto plainWords = [](QStringView part, Words& words) {
        for (const QStringView piece : part.tokenize(u' ', Qt::SkipEmptyParts)) {
            if (piece.at(0) < u'A' || piece.at(0) > u'Z')
                return false;
            Word word{piece.toString(), false};
            if (isSuffixWord(word) || isArabicNameElement(word) || isBodyWord(bareWord(word.text)))
                return false;
            words.append(std::move(word));
        }
        return !words.isEmpty();
    };
    Words familyWords;
    Words givenWords;
    if ((comma >= 0 && !plainWords(family, familyWords)) || !plainWords(given, givenWords))
        return std::nullopt;
    NameParts parts;
    if (comma < 0) {
        parts.lastName = givenWords.takeLast().text;
    } else {
        parts.lastName = joined(familyWords);
    }
    readGivenNames(givenWords, parts);
    return parts.toMap();
}

} // namespace

QVariantMap parsedName(const QString& input)
{
    const QString text = input.simplified();
    if (text.isEmpty())
        return {};
    if (std::optional<QVariantMap> plain = plainCapitalisedName(text))
        return *std::move(plain);

    if (const std::optional<QString> institution = institutionName(text)) {
        if (institution->isEmpty())
            return {};
        return {{ZRLastNameKey, *institution}, {ZRInstitutionalKey, true}};
    }

    NameParts parts;
    QStringList pieces = nameParts(text, parts);
    const bool caseMarksParticles = hasCapitalizedWord(pieces);
    if (pieces.size() == 1) {
        readDirectName(wordsOf(pieces.first()), caseMarksParticles, parts);
    } else if (pieces.size() > 1) {
        // "Last, First" or, as BibTeX writes it, "Last, Suffix, First".
        if (pieces.size() > 2)
            parts.suffixes.append(pieces.takeAt(1));
        readFamilyName(wordsOf(pieces.first()), caseMarksParticles, parts);
        readInvertedGivenNames(wordsOf(pieces.mid(1).join(QLatin1Char(' '))), parts);
    }
    if (parts.lastName.isEmpty())
        return {};
    return parts.toMap();
}

QVariantMap parsedLastName(const QString& input)
{
    const QString text = input.simplified();
    if (text.isEmpty())
        return {};
    NameParts parts;
    const QStringList pieces = nameParts(text, parts);
    if (pieces.isEmpty())
        return {};
    readFamilyName(wordsOf(pieces.join(QLatin1Char(' '))), hasCapitalizedWord(pieces), parts);
    if (parts.lastName.isEmpty())
        return {};
    return parts.toMap();
}

QVariantMap parsedFirstNames(const QString& input)
{
    NameParts parts;
    readGivenNames(wordsOf(input.simplified()), parts);
    return parts.toMap();
}

namespace {

// Whether a comma part reads as the family-name half of an inverted name.
bool looksLikeFamilyName(const QString& part)
{
    const Words words = wordsOf(part);
    if (words.isEmpty())
        return false;
    const Word& first = words.first();
    return words.size() == 1 || first.braced || isKnownParticle(first) || isArabicNameElement(first);
}

// Whether a comma part reads as given names alone.
bool looksLikeGivenNamesOnly(const QString& part)
{
    const Words words = wordsOf(part);
    if (words.size() == 1)
        return true;
    for (const Word& word : words) {
        if (!isInitials(word))
            return false;
    }
    return !words.isEmpty();
}

// The names of one run of text between ";" and "and" separators.
QStringList namesInCommaList(const QString& segment)
{
    QStringList pieces = splitOutsideBraces(segment, QLatin1Char(','));
    pieces.removeAll(QString());

    // A suffix part stays with the part before it.
    struct Piece {
        QString text; // with its suffix parts
        QString core; // without them, for the tests below
    };
    QList<Piece> parts;
    for (const QString& piece : pieces) {
        if (!parts.isEmpty() && isSuffixPart(piece))
            parts.last().text += QStringLiteral(", ") + piece;
        else
            parts.append(Piece{piece, piece});
    }

    QStringList names;
    for (qsizetype i = 0; i < parts.size();) {
        if (i + 1 < parts.size()
            && (looksLikeFamilyName(parts[i].core) || looksLikeGivenNamesOnly(parts[i + 1].core))) {
            names.append(parts[i].text + QStringLiteral(", ") + parts[i + 1].text);
            i += 2;
        } else {
            names.append(parts[i].text);
            i += 1;
        }
    }
    return names;
}

} // namespace

QList<QVariantMap> parsedNames(const QString& text)
{
    static const ZRRegex andSeparator(QStringLiteral("\\s*,\\s*and\\s+|\\s+and\\s+"), ZRRegex::CaseInsensitive);

    QList<QVariantMap> names;
    const QString masked = bracesMasked(text);
    QStringList segments;
    qsizetype start = 0;
    const auto cut = [&](qsizetype end, qsizetype next) {
        segments.append(text.mid(start, end - start));
        start = next;
    };
    // Most lists hold no "and" at all: the separator is looked for only in
    // those that do.
    const QList<ZRRegexMatch> separators = masked.contains(QLatin1String("and"), Qt::CaseInsensitive)
        ? andSeparator.matchAll(masked)
        : QList<ZRRegexMatch>();
    for (const ZRRegexMatch& match : separators) {
        // ";" inside the run before this "and" separates names as well.
        qsizetype semicolon;
        while ((semicolon = masked.indexOf(QLatin1Char(';'), start)) >= 0 && semicolon < match.capturedStart())
            cut(semicolon, semicolon + 1);
        cut(match.capturedStart(), match.capturedEnd());
    }
    qsizetype semicolon;
    while ((semicolon = masked.indexOf(QLatin1Char(';'), start)) >= 0)
        cut(semicolon, semicolon + 1);
    segments.append(text.mid(start));

    for (const QString& segment : segments) {
        for (const QString& nameText : namesInCommaList(segment)) {
            const QVariantMap name = parsedName(nameText);
            if (name.isEmpty()) {
                ZRLogInfo(QStringLiteral("Skipping a name without last name: '%1'").arg(nameText));
                continue;
            }
            names.append(name);
        }
    }
    return names;
}

} // namespace zr
