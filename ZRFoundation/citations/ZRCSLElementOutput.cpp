// Output assembly of the element tree: framing a node's output with affixes,
// quotes and delimiters, and joining punctuation at every seam.
#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/citations/ZRCSLCitationItem.h"
#include "ZRFoundation/citations/ZRCSLElement.h"
#include "ZRFoundation/citations/ZRCSLLocale.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "platform/core/ZRThreadOwned.h"

using namespace zr::csl;

namespace {

// An item's own prefix or suffix: HTML-form styled text.
ZRCSLStyledText styledTextOfValue(const QVariant& value)
{
    if (!value.isValid())
        return {};
    if (value.metaType() == QMetaType::fromType<ZRMutableStyledString>())
        return ZRCSLStyledText::fromStyledString(value.value<ZRMutableStyledString>());
    if (value.metaType() == QMetaType::fromType<ZRAttributedString>())
        return ZRCSLStyledText::fromStyledString(
            ZRMutableStyledString::styledStringFromAttributedString(value.value<ZRAttributedString>()));
    return ZRCSLStyledText::fromHTML(value.toString());
}

void removeTrailingWhitespace(ZRCSLStyledText& string)
{
    while (!string.isEmpty() && isWhitespace(string.lastCharacter()))
        string.removeLast();
}

// Punctuation that belongs to the text it ends (an abbreviating period, the
// dashes standing for a repeated author) stays.
void removeTrailingSeparators(ZRCSLStyledText& string)
{
    while (!string.isEmpty() && isSeparatorPunctuation(string.lastCharacter())
        && !string.hasPeriodNotEndOfSentenceMarkerAtIndex(string.length() - 1))
        string.removeLast();
}

QString withoutLeading(const QString& text, bool (*inClass)(QChar))
{
    qsizetype i = 0;
    while (i < text.size() && inClass(text.at(i)))
        ++i;
    return text.mid(i);
}

// A space a line may break at: a style writes a no-break space on purpose
// (to keep a reference number to the word before it), and it stays even at
// the start of the output.
bool isBreakingWhitespace(QChar c)
{
    return isWhitespace(c) && c != QChar(0x00A0) && c != QChar(0x202F) && c != QChar(0x2007);
}

// A cite's own prefix and suffix are the writer's text: typewriter double
// quotes in it become the locale's quotes ("so it goes" → “so it goes”). A
// quote opens at the start or after a space or an opening bracket, and
// closes elsewhere. Typographic quotes and single quotes (apostrophes as
// often as not) stay as written.
void replaceTypewriterDoubleQuotes(ZRCSLStyledText& text, const ZRCSLCitationItem* item)
{
    const ZRCSLLocale* locale = item ? item->cslLocale().get() : nullptr;
    if (!locale || !text.string().contains(u'"'))
        return;
    const QString open = locale->termWithName(QStringLiteral("open-quote"));
    const QString close = locale->termWithName(QStringLiteral("close-quote"));
    if (open.isEmpty() || close.isEmpty())
        return;
    for (qsizetype i = text.string().indexOf(u'"'); i >= 0; i = text.string().indexOf(u'"', i)) {
        const QString& characters = text.string();
        const bool opens = i == 0 || isWhitespace(characters.at(i - 1))
            || QStringView(u"([{\u2014\u2013").contains(characters.at(i - 1));
        const QString& quote = opens ? open : close;
        text.replace(i, 1, quote);
        i += quote.size();
    }
}

bool startsWith(const QString& text, bool (*inClass)(QChar))
{
    return !text.isEmpty() && inClass(text.front());
}

} // namespace

namespace {

ZRCSLTextStyles stylesOfOptions(const ZRCSLOptions& options)
{
    static const QString fontStyleName = QStringLiteral("font-style");
    static const QString fontVariantName = QStringLiteral("font-variant");
    static const QString fontWeightName = QStringLiteral("font-weight");
    static const QString textDecorationName = QStringLiteral("text-decoration");
    static const QString verticalAlignName = QStringLiteral("vertical-align");
    auto option = [&options](const QString& optionName, QLatin1String value) {
        const auto found = options.constFind(optionName);
        return found != options.constEnd() && found->compare(value, Qt::CaseInsensitive) == 0;
    };
    ZRCSLTextStyles styles;
    if (option(fontStyleName, QLatin1String("italic")) || option(fontStyleName, QLatin1String("oblique")))
        styles.insert(ZRItalicStyleName);
    if (option(fontVariantName, QLatin1String("small-caps")))
        styles.insert(ZRSmallCapsStyleName);
    if (option(fontWeightName, QLatin1String("bold")))
        styles.insert(ZRBoldStyleName);
    if (option(textDecorationName, QLatin1String("underline")))
        styles.insert(ZRUnderlineStyleName);
    if (option(verticalAlignName, QLatin1String("sup")))
        styles.insert(ZRSuperscriptStyleName);
    else if (option(verticalAlignName, QLatin1String("sub")))
        styles.insert(ZRSubscriptStyleName);
    return styles;
}

// The styles of the last few options maps a thread met. Elements made for
// different items share their options maps, so most elements find theirs
// here; a memo keeps its map, so no other map can take the place of one it
// names. A rendering after the memos have gone at the thread's end works
// without them.
struct StylesMemos {
    struct Memo {
        ZRCSLOptions options;
        ZRCSLTextStyles styles;
    };
    std::array<Memo, 16> memos;
    std::size_t next = 0;
};

} // namespace

ZRCSLTextStyles ZRCSLElement::styles() const
{
    if (m_styles)
        return *m_styles;
    StylesMemos* kept = zr::threadOwned<StylesMemos>();
    if (!kept)
        return m_styles.emplace(stylesOfOptions(m_options));
    for (const StylesMemos::Memo& memo : kept->memos) {
        if (memo.options.isSharedWith(m_options))
            return m_styles.emplace(memo.styles);
    }
    StylesMemos::Memo& memo = kept->memos[kept->next];
    kept->next = (kept->next + 1) % kept->memos.size();
    memo = {m_options, stylesOfOptions(m_options)};
    return m_styles.emplace(memo.styles);
}

ZRCSLTextStyles ZRCSLElement::stylesSetBackToNormal() const
{
    struct Reset {
        QLatin1String option;
        const QString* style;
    };
    static const std::array<Reset, 3> resets = {{{QLatin1String("font-style"), &ZRItalicStyleName},
        {QLatin1String("font-weight"), &ZRBoldStyleName}, {QLatin1String("font-variant"), &ZRSmallCapsStyleName}}};
    ZRCSLTextStyles normal;
    for (const Reset& reset : resets) {
        const QString option(reset.option);
        const auto own = m_options.constFind(option);
        if (own == m_options.constEnd() || own->compare(QLatin1String("normal"), Qt::CaseInsensitive) != 0)
            continue;
        // Options are inherited: the nearest element above that does not
        // say "normal" as well tells whether there is anything to undo.
        for (const ZRCSLElement* above = m_parent; above; above = above->m_parent) {
            const auto value = above->m_options.constFind(option);
            if (value == above->m_options.constEnd() || value->compare(QLatin1String("normal"), Qt::CaseInsensitive) != 0) {
                if (above->styles().names().contains(*reset.style))
                    normal.insert(*reset.style);
                break;
            }
        }
    }
    return normal;
}

ZRCSLTextStyles ZRCSLElement::affixStyles() const
{
    if (kind() == Kind::Layout)
        return styles();
    return m_parent ? m_parent->styles() : ZRCSLTextStyles();
}

bool ZRCSLElement::isCitationRootLayout() const
{
    return isRoot() && m_citationMode && kind() == Kind::Layout;
}

void ZRCSLElement::appendOutputToString(ZRCSLStyledText& string)
{
    const qsizetype outputStart = string.length();
    const ZRCSLTextStyles ownStyles = styles();
    const bool citationLayout = isCitationRootLayout();
    ZRCSLCitationItem* item = m_citationItem;

    if (citationLayout) {
        ZRCSLStyledText prefix
            = styledTextOfValue(item ? item->valueForCSLVariableKey(CSLPrefixVariableName) : QVariant());
        replaceTypewriterDoubleQuotes(prefix, item);
        prefix.addStyles(ownStyles);
        prefix.markPeriodNotEndOfSentence(0, prefix.length());
        string.append(prefix);
        if (!endsWithWhitespace(prefix.string()))
            string.append(QStringLiteral(" "), ownStyles);
        buildState().citePrefixEnd = string.length();
    } else {
        appendPrefix(attribute(QStringLiteral("prefix")), string);
    }

    const qsizetype contentStart = string.length();
    const Kind elementKind = kind();
    // The first names node of a bibliography entry that renders something
    // is the one subsequent-author-substitute compares with the entry before.
    ZRCSLAuthorSubstitution* authorSubstitution
        = !m_citationMode && item && !item->sortContext() && (elementKind == Kind::Names || m_standsForNames)
        ? item->authorSubstitution()
        : nullptr;
    if (authorSubstitution && (authorSubstitution->done || authorSubstitution->recording))
        authorSubstitution = nullptr;
    if (authorSubstitution) {
        authorSubstitution->recording = true;
        authorSubstitution->nameRanges.clear();
        authorSubstitution->listStart = authorSubstitution->listEnd = -1;
    }
    if (elementKind == Kind::Date) {
        appendDateToString(string);
    } else if (elementKind == Kind::Names || (elementKind == Kind::Key && hasAttribute(QStringLiteral("variable")))) {
        appendNamesToString(string);
    } else if (!m_children.empty()) {
        const QString delimiter = attribute(QStringLiteral("delimiter"));
        bool previousGrew = false;
        for (size_t i = 0; i < m_children.size(); ++i) {
            if (i > 0 && previousGrew && !citationLayout)
                appendDelimiter(delimiter, string);
            const qsizetype before = string.length();
            m_children[i]->appendOutputToString(string);
            previousGrew = string.length() > before;
        }
    } else {
        appendTextOrLabelToString(string);
    }
    if (authorSubstitution) {
        authorSubstitution->recording = false;
        if (string.length() > contentStart)
            substituteRepeatedAuthors(*authorSubstitution, string, contentStart);
    }

    if (attribute(QStringLiteral("quotes")) == QLatin1String("true") && string.length() > contentStart) {
        substituteQuotesInStyledString(string, false, contentStart);
        const ZRCSLLocale* locale = item ? item->cslLocale().get() : nullptr;
        const QString open = locale ? locale->termWithName(QStringLiteral("open-quote")) : QString();
        const QString close = locale ? locale->termWithName(QStringLiteral("close-quote")) : QString();
        string.insert(contentStart, open);
        if (!open.isEmpty())
            string.setStyles(ownStyles, contentStart, 1);
        string.append(close, ownStyles);
    }

    if (citationLayout) {
        ZRCSLStyledText suffix
            = styledTextOfValue(item ? item->valueForCSLVariableKey(CSLSuffixVariableName) : QVariant());
        replaceTypewriterDoubleQuotes(suffix, item);
        suffix.addStyles(ownStyles);
        suffix.markPeriodNotEndOfSentence(0, suffix.length());
        if (!suffix.isEmpty() && isAlphanumeric(suffix.firstCharacter()) && !endsWithWhitespace(string.string()))
            string.append(QStringLiteral(" "), ownStyles);
        string.append(suffix);
    } else {
        const qsizetype appended = appendSuffix(attribute(QStringLiteral("suffix")), string);
        // The suffix of an entry ends the block its last part is set in.
        const qsizetype suffixStart = string.length() - appended;
        if (elementKind == Kind::Layout && !m_citationMode && appended > 0 && suffixStart > 0)
            string.setDisplay(string.displayAtIndex(suffixStart - 1), suffixStart, appended);
    }
    if (!m_citationMode && string.length() > outputStart) {
        static const QHash<QString, const QString*> displayNames = {
            {QStringLiteral("block"), &ZRCSLDisplayBlockStyleName},
            {QStringLiteral("left-margin"), &ZRCSLDisplayLeftMarginStyleName},
            {QStringLiteral("right-inline"), &ZRCSLDisplayRightInlineStyleName},
            {QStringLiteral("indent"), &ZRCSLDisplayIndentStyleName},
        };
        if (const QString* display = displayNames.value(attribute(QStringLiteral("display")), nullptr))
            string.setDisplay(*display, outputStart, string.length() - outputStart);
    }

    if (!m_citationMode && item && item->shouldInsertTabAfterFirstField() && !string.isEmpty()) {
        item->setShouldInsertTabAfterFirstField(false);
        if (string.lastCharacter() == u' ')
            string.replace(string.length() - 1, 1, QStringLiteral("\t"));
        else
            string.append(QStringLiteral("\t"));
    }
}

void ZRCSLElement::appendPrefix(const QString& prefix, ZRCSLStyledText& string) const
{
    QString text = prefix;
    if (text.isEmpty())
        return;
    if (string.isEmpty() || endsWithWhitespace(string.string())
        || QStringLiteral("([{").contains(string.lastCharacter())) {
        text = withoutLeading(text, isBreakingWhitespace);
        if (text.isEmpty())
            return;
    }
    if (startsWith(text, isSeparatorPunctuation))
        removeTrailingWhitespace(string);
    if (string.isEmpty() || !startsWith(text, isPunctuation)) {
        string.append(text, affixStyles());
        return;
    }
    const QChar last = string.lastCharacter();
    if (isEndOfSentencePunctuation(last) && string.hasSuffixMarkerAtIndex(string.length() - 1)) {
        text = withoutLeading(text, isSeparatorPunctuation);
        if (text.isEmpty())
            return;
    }
    const QChar first = text.front();
    // A field that ends with a semicolon or colon keeps it, and a prefix
    // opening with a colon loses its own ("1959;649", not "1959;:649").
    if (first == u':' && (last == u';' || last == u':')) {
        text.remove(0, 1);
        if (text.isEmpty())
            return;
    } else if (isEndOfSentencePunctuation(last) && isEndOfSentencePunctuation(first)) {
        text.remove(0, 1);
        if (text.isEmpty())
            return;
    } else if (isEndOfSentencePunctuation(first)) {
        removeTrailingSeparators(string);
    }
    string.append(text, affixStyles());
}

qsizetype ZRCSLElement::appendSuffix(const QString& suffix, ZRCSLStyledText& string) const
{
    QString text = suffix;
    if (text.isEmpty() || string.isEmpty())
        return 0;
    if (startsWith(text, isSeparatorPunctuation)) {
        removeTrailingWhitespace(string);
        if (string.isEmpty())
            return 0;
    }
    QChar last = string.lastCharacter();
    if (isEndOfSentencePunctuation(last) && string.hasSuffixMarkerAtIndex(string.length() - 1)) {
        text = withoutLeading(text, isEndOfSentencePunctuation);
        if (text.isEmpty())
            return 0;
    }
    while (isEndOfSentencePunctuationExceptPeriod(last) && isSeparatorPunctuation(text.front())) {
        text.remove(0, 1);
        if (text.isEmpty())
            return 0;
    }
    while (text.front() == last && isUndoubledPunctuation(text.front())) {
        text.remove(0, 1);
        if (text.isEmpty())
            return 0;
    }
    while (!string.hasPeriodNotEndOfSentenceMarkerAtIndex(string.length() - 1) && isSeparatorPunctuation(last)
        && isSeparatorPunctuation(text.front())) {
        string.removeLast();
        if (string.isEmpty())
            return 0;
        last = string.lastCharacter();
    }
    const qsizetype start = string.length();
    string.append(text, affixStyles());
    string.markSuffix(start, text.size());
    return text.size();
}

void ZRCSLElement::appendDelimiter(const QString& delimiter, ZRCSLStyledText& string) const
{
    QString text = delimiter;
    if (text.isEmpty() || string.isEmpty())
        return;
    if (startsWith(text, isSeparatorPunctuation)) {
        removeTrailingWhitespace(string);
        if (string.isEmpty())
            return;
    }
    const QChar last = string.lastCharacter();
    if (isEndOfSentencePunctuation(last) && string.hasSuffixMarkerAtIndex(string.length() - 1)) {
        text = withoutLeading(text, isSeparatorPunctuation);
        if (text.isEmpty())
            return;
    }
    if (isEndOfSentencePunctuation(last) && isEndOfSentencePunctuation(text.front())) {
        text.remove(0, 1);
        if (text.isEmpty())
            return;
    }
    if (isEndOfSentencePunctuation(text.front())) {
        removeTrailingSeparators(string);
        if (string.isEmpty())
            return;
    }
    // A colon that ends a field's suffix and a delimiter that is a colon give
    // one colon ("30:1291", not "30::1291").
    if (text.front() == string.lastCharacter() && isUndoubledPunctuation(text.front())) {
        text.remove(0, 1);
        if (text.isEmpty())
            return;
    }
    if (endsWithWhitespace(string.string())) {
        text = withoutLeading(text, isWhitespace);
        if (text.isEmpty())
            return;
    }
    string.append(text, styles());
}

// MARK: Quotes

namespace {

struct QuotePair {
    QString open;
    QString close;
    // Typewriter quotes are the same character on both sides; an apostrophe
    // is only a quote where it cannot be part of a word.
    bool apostrophe = false;
};

bool isWordCharacter(const ZRCSLStyledText& string, qsizetype index)
{
    return index >= 0 && index < string.length() && isAlphanumeric(string.string().at(index));
}

// Whether the pair's opening quote stands at `index`.
bool opensAt(const ZRCSLStyledText& string, const QuotePair& pair, qsizetype index)
{
    if (pair.open.isEmpty() || !QStringView(string.string()).mid(index).startsWith(pair.open))
        return false;
    if (pair.apostrophe)
        return !isWordCharacter(string, index - 1) && isWordCharacter(string, index + 1);
    return true;
}

bool closesAt(const ZRCSLStyledText& string, const QuotePair& pair, qsizetype index)
{
    if (pair.close.isEmpty() || !QStringView(string.string()).mid(index).startsWith(pair.close))
        return false;
    if (pair.apostrophe)
        return !isWordCharacter(string, index + 1);
    return true;
}

struct QuoteSubstitution {
    const QList<QuotePair>& pairs;
    QuotePair outer;
    QuotePair inner;

    // Converts the pairs from `position` on until the closing quote of the
    // enclosing pair (`enclosing`, -1 at the top). Answers the index of that
    // closing quote, or -1 when it is not found (at the top: the end).
    // `converted` receives the position after the last converted pair.
    qsizetype run(ZRCSLStyledText& string, bool outerQuotes, qsizetype position, qsizetype enclosing,
        qsizetype& converted, int depth) const
    {
        qsizetype index = position;
        while (index < string.length()) {
            if (enclosing >= 0 && closesAt(string, pairs.at(enclosing), index))
                return index;
            qsizetype opener = -1;
            for (qsizetype k = 0; k < pairs.size(); ++k) {
                if (opensAt(string, pairs.at(k), index)) {
                    opener = k;
                    break;
                }
            }
            // Nesting deeper than any real title would only come from stray
            // quote characters; they stay as they are.
            if (opener < 0 || depth > 16) {
                ++index;
                continue;
            }
            const QuotePair& pair = pairs.at(opener);
            qsizetype innerConverted = -1;
            const qsizetype close
                = run(string, !outerQuotes, index + pair.open.size(), opener, innerConverted, depth + 1);
            if (close < 0) {
                // No closing quote: the opening one is left alone.
                index += pair.open.size();
                continue;
            }
            const QuotePair& replacement = outerQuotes ? outer : inner;
            string.replace(close, pair.close.size(), replacement.close);
            string.replace(index, pair.open.size(), replacement.open);
            index = close + replacement.close.size() + (replacement.open.size() - pair.open.size());
            converted = index;
        }
        return -1;
    }
};

} // namespace

qsizetype ZRCSLElement::newLocationAfterSubstitutingQuotesInStyledString(
    ZRCSLStyledText& string, bool outerQuotes, qsizetype startLocation) const
{
    // Most texts hold no quote at all; quote characters are typewriter quotes
    // or initial and final punctuation (and the low and corner quotes).
    const QString& text = string.string();
    const bool mayHoldQuotes
        = std::any_of(text.cbegin() + std::clamp<qsizetype>(startLocation, 0, text.size()), text.cend(), [](QChar c) {
              const QChar::Category category = c.category();
              return c == u'"' || c == u'\'' || category == QChar::Punctuation_InitialQuote
                  || category == QChar::Punctuation_FinalQuote || c == u'\u201E' || c == u'\u201A'
                  || (c >= u'\u300C' && c <= u'\u300F');
          });
    if (!mayHoldQuotes)
        return startLocation;
    const ZRCSLLocale* locale = m_citationItem ? m_citationItem->cslLocale().get() : nullptr;
    auto term = [locale](const char* name) { return locale ? locale->termWithName(QLatin1String(name)) : QString(); };
    QuotePair outer{term("open-quote"), term("close-quote")};
    QuotePair inner{term("open-inner-quote"), term("close-inner-quote")};
    // Without locale quotes the typewriter quotes stay.
    if (outer.open.isEmpty() || outer.close.isEmpty())
        outer = {QStringLiteral("\""), QStringLiteral("\"")};
    if (inner.open.isEmpty() || inner.close.isEmpty())
        inner = {QStringLiteral("'"), QStringLiteral("'")};
    // A closing single quote doubles as apostrophe ("don’t"), so it only
    // closes where no word goes on.
    const bool innerIsApostrophe = inner.close == QLatin1String("'") || inner.close == QStringLiteral("\u2019");
    const QList<QuotePair> pairs = {{outer.open, outer.close}, {inner.open, inner.close, innerIsApostrophe},
        {QStringLiteral("\""), QStringLiteral("\"")}, {QStringLiteral("'"), QStringLiteral("'"), true}};
    const QuoteSubstitution substitution{pairs, outer, inner};
    qsizetype converted = startLocation;
    substitution.run(string, outerQuotes, startLocation, -1, converted, 0);
    return converted;
}

void ZRCSLElement::substituteQuotesInStyledString(
    ZRCSLStyledText& string, bool outerQuotes, qsizetype startLocation) const
{
    if (!string.isEmpty())
        newLocationAfterSubstitutingQuotesInStyledString(string, outerQuotes, startLocation);
}

void ZRCSLElement::substituteQuotesInStyledString(ZRCSLStyledText& string) const
{
    substituteQuotesInStyledString(string, true, 0);
}
