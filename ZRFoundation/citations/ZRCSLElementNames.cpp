// Names in the element tree: the name lists of a names node (or of a sort key
// over a name variable) with their et-al rules, delimiters, "and", labels and
// the name forms of each name.
#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/citations/ZRCSLCitationItem.h"
#include "ZRFoundation/citations/ZRCSLElement.h"
#include "ZRFoundation/citations/ZRCSLLocale.h"
#include "ZRFoundation/citations/ZRCSLName.h"

#include <span>

using namespace zr::csl;

namespace {

const QString editorVariable = QStringLiteral("editor");
const QString translatorVariable = QStringLiteral("translator");

// Thresholds are compared as unsigned numbers, so -1 ("never") is never
// reached.
quint64 thresholdValue(const QString& text, quint64 absent)
{
    if (text.isEmpty())
        return absent;
    bool readable = false;
    const qint64 value = text.trimmed().toLongLong(&readable);
    return readable ? quint64(value) : absent;
}

constexpr quint64 never = quint64(-1);

// Where a word of a given name starts: a letter at the start or after a
// space, period or hyphen.
bool startsGivenNameWord(const QString& text, qsizetype index)
{
    return text.at(index).isLetter()
        && (index == 0 || QStringView(u" .-\u2010\u2011").contains(text.at(index - 1)));
}

// The initials made of a marked-up given name, as styled-text markup: the
// n-th initial (with what follows it up to the next space or hyphen) takes
// the formatting of the n-th word ("<b>John</b> Quincy" gives "<b>J.</b> Q.").
QString initialsWithFormattingOfWords(const ZRCSLStyledText& given, const QString& initials)
{
    const QString& plain = given.string();
    QList<QSet<QString>> wordStyles;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (startsGivenNameWord(plain, i))
            wordStyles.append(given.stylesAtIndex(i));
    }
    ZRCSLStyledText result;
    qsizetype word = -1;
    QSet<QString> current;
    for (qsizetype i = 0; i < initials.size(); ++i) {
        const QChar c = initials.at(i);
        if (startsGivenNameWord(initials, i)) {
            ++word;
            current = wordStyles.value(word);
        } else if (c == u' ' || c == u'-' || c == u'\u2010' || c == u'\u2011') {
            current.clear();
        }
        result.append(QString(c), ZRCSLTextStyles(current));
    }
    return result.htmlString();
}

QString textPart(const std::shared_ptr<const ZRCSLNameSource>& source, const QString& key)
{
    const QVariant value = source ? source->valueForCSLNameKey(key) : QVariant();
    if (!value.isValid())
        return {};
    return withTypographicApostrophes(value.toString());
}

bool isInstitutional(const std::shared_ptr<const ZRCSLNameSource>& source)
{
    return source && truthValue(source->valueForCSLNameKey(CSLNameInstitutionalKey));
}

// Whether the letters of these texts are all Chinese, Japanese or Korean
// ones (and there is at least one): such a name is written family name first,
// with no space before the given name ("我妻栄"), in every order.
bool isEastAsianName(std::initializer_list<const QString*> parts)
{
    bool any = false;
    for (const QString* part : parts) {
        for (qsizetype i = 0; i < part->size(); ++i) {
            char32_t code = part->at(i).unicode();
            if (QChar::isHighSurrogate(code) && i + 1 < part->size()
                && QChar::isLowSurrogate(part->at(i + 1).unicode())) {
                code = QChar::surrogateToUcs4(part->at(i), part->at(i + 1));
                ++i;
            }
            if (!QChar::isLetter(code))
                continue;
            switch (QChar::script(code)) {
            case QChar::Script_Han:
            case QChar::Script_Hiragana:
            case QChar::Script_Katakana:
            case QChar::Script_Hangul:
            case QChar::Script_Bopomofo:
                any = true;
                break;
            default:
                return false;
            }
        }
    }
    return any;
}

} // namespace

std::optional<ZRCSLNameSourceList> ZRCSLElement::namesForVariable(const QString& variable) const
{
    if (!m_citationItem)
        return std::nullopt;
    // The editors stand for the editor-translators, who are the same people.
    if (variable == CSLEditorTranslatorVariableName)
        return m_citationItem->namesForCSLVariableKey(editorVariable);
    return m_citationItem->namesForCSLVariableKey(variable);
}

bool ZRCSLElement::editorsAreTranslators() const
{
    const std::optional<ZRCSLNameSourceList> editors = namesForVariable(editorVariable);
    const std::optional<ZRCSLNameSourceList> translators = namesForVariable(translatorVariable);
    if (!editors || !translators || editors->size() != translators->size() || editors->isEmpty())
        return false;
    for (qsizetype i = 0; i < editors->size(); ++i) {
        const std::shared_ptr<const ZRCSLNameSource>& editor = editors->at(i);
        const std::shared_ptr<const ZRCSLNameSource>& translator = translators->at(i);
        const QString editorIdentifier = editor ? editor->nameIdentifier() : QString();
        if (!editorIdentifier.isEmpty() && translator && editorIdentifier == translator->nameIdentifier())
            continue;
        const auto editorName = ZRCSLName::nameWithNameSource(editor, m_citationItem);
        const auto translatorName = ZRCSLName::nameWithNameSource(translator, m_citationItem);
        if (!editorName->isEqualToCSLName(*translatorName))
            return false;
    }
    return true;
}

void ZRCSLElement::appendNamesToString(ZRCSLStyledText& string)
{
    ZRCSLCitationItem* item = m_citationItem;
    if ((item && item->collapseName()) || suppressAuthor())
        return;
    const bool memoised = m_citationMode && item && !item->sortContext();
    if (memoised) {
        const std::optional<ZRCSLStyledText> cached = item->cachedOutputForNamesElement(m_xmlElement);
        if (cached) {
            string.append(*cached);
            return;
        }
    }
    const qsizetype start = string.length();

    ZRCSLElement* nameChild = nullptr;
    ZRCSLElement* etAlChild = nullptr;
    ZRCSLElement* labelChild = nullptr;
    qsizetype nameIndex = -1;
    qsizetype labelIndex = -1;
    for (qsizetype i = 0; i < qsizetype(m_children.size()); ++i) {
        ZRCSLElement* child = m_children[size_t(i)].get();
        const Kind childKind = child->kind();
        if (childKind == Kind::Name) {
            nameChild = child;
            nameIndex = i;
        } else if (childKind == Kind::EtAl) {
            etAlChild = child;
        } else if (childKind == Kind::Label) {
            labelChild = child;
            labelIndex = i;
        }
    }
    if (!nameChild) {
        string.append(QStringLiteral("ERROR_NAMES_ELEMENT_NO_NAME_CHILD"));
        return;
    }
    const bool labelFirst = labelChild && labelIndex < nameIndex;
    // A sort key files a list by its names alone: the label of an editors'
    // list substituting for the authors ("Leroy, J. (Ed.)") would order it
    // after the same name heading a longer list ("Leroy, J., Becker, J.").
    if (item && item->sortContext())
        labelChild = nullptr;

    // Settings of the lists: the name node's delimiter stands between the
    // names of a list, the names node's own between the lists of its
    // variables ("…, Eds.; Jones, J., Translators"), nothing when the style
    // sets none.
    QString delimiter = QStringLiteral(", ");
    if (nameChild->hasAttribute(QStringLiteral("delimiter")))
        delimiter = nameChild->attribute(QStringLiteral("delimiter"));
    else if (const auto found = nameChild->m_options.constFind(QStringLiteral("name-delimiter"));
             found != nameChild->m_options.constEnd())
        delimiter = *found;
    else if (m_options.contains(QStringLiteral("name-delimiter")))
        delimiter = m_options.value(QStringLiteral("name-delimiter"));
    QString listsDelimiter;
    if (hasAttribute(QStringLiteral("delimiter")))
        listsDelimiter = attribute(QStringLiteral("delimiter"));
    else if (m_options.contains(QStringLiteral("names-delimiter")))
        listsDelimiter = m_options.value(QStringLiteral("names-delimiter"));
    QString andText;
    // The name options a name element does not set come from the names node,
    // the citation or bibliography, or the style.
    const QString andAttribute = nameChild->hasAttribute(QStringLiteral("and"))
        ? nameChild->attribute(QStringLiteral("and"))
        : nameChild->m_options.value(QStringLiteral("and"));
    // A sort key compares the names one by one: an "and" before the last
    // name would order two-name lists ("Allen, J., & Baker") before longer
    // ones whatever their second name ("Allen, J., Adams").
    if (item && item->sortContext()) {
    } else if (andAttribute == QLatin1String("text"))
        andText = termWithName(QStringLiteral("and")).value_or(QString()) + u' ';
    else if (andAttribute == QLatin1String("symbol"))
        andText = QStringLiteral("& ");

    const ZRCSLOptions& nameOptions = nameChild->m_options;
    const QString precedesLast = nameOptions.value(QStringLiteral("delimiter-precedes-last"));
    const quint64 dplThreshold = precedesLast == QLatin1String("always") ? 1
        : precedesLast == QLatin1String("never")                         ? never
                                                                         : 3;
    const QString precedesEtAl = nameOptions.value(QStringLiteral("delimiter-precedes-et-al"));
    const quint64 dpeaThreshold = precedesEtAl == QLatin1String("always") ? 0
        : precedesEtAl == QLatin1String("never")                          ? never
                                                                          : 2;
    const bool subsequent = item && item->conformsToCSLPosition(QStringLiteral("subsequent"));
    auto option = [&nameOptions](const char* name) {
        const auto found = nameOptions.constFind(QLatin1String(name));
        return found == nameOptions.constEnd() ? std::optional<QString>() : std::optional<QString>(*found);
    };
    std::optional<QString> etAlMinText = subsequent ? option("et-al-subsequent-min") : std::nullopt;
    if (!etAlMinText)
        etAlMinText = option("et-al-min");
    const quint64 etAlMin = thresholdValue(etAlMinText.value_or(QString()), never);
    std::optional<QString> useFirstText = subsequent ? option("et-al-subsequent-use-first") : std::nullopt;
    if (!useFirstText)
        useFirstText = option("et-al-use-first");
    const quint64 styleUseFirst = useFirstText ? thresholdValue(*useFirstText, etAlMin) : etAlMin;
    // "et-al-use-last" ends a shortened list with an ellipsis and its last
    // name instead of the et-al term, when that leaves out at least one name.
    const bool useLast = nameOptions.value(QStringLiteral("et-al-use-last")) == QLatin1String("true");

    QString etAlText;
    QString etAlPrefix;
    QString etAlSuffix;
    if (etAlChild) {
        etAlText = etAlChild->attribute(QStringLiteral("term")) == QLatin1String("and others")
            ? termWithName(QStringLiteral("and others")).value_or(QString())
            : termWithName(QStringLiteral("et-al")).value_or(QString());
        etAlPrefix = etAlChild->attribute(QStringLiteral("prefix"));
        etAlSuffix = etAlChild->attribute(QStringLiteral("suffix"));
    } else {
        etAlText = termWithName(QStringLiteral("et-al")).value_or(QString());
    }
    const ZRCSLTextStyles etAlStyles = etAlChild ? etAlChild->styles() : nameChild->styles();
    const ZRCSLTextStyles nameStyles = nameChild->styles();

    // Editors who are also the translators render once, unless their label
    // would then be empty: a style that blanks the "editortranslator" term
    // wants the two lists, each with its own label.
    QStringList variables = m_effectiveVariables;
    if (variables.size() == 2 && variables.contains(editorVariable) && variables.contains(translatorVariable)
        && (!labelChild || !labelChild->termWithName(CSLEditorTranslatorVariableName).value_or(QString()).isEmpty())
        && editorsAreTranslators())
        variables = {CSLEditorTranslatorVariableName};

    // The bibliography's author substitution records where the names stand.
    ZRCSLAuthorSubstitution* recorder = !m_citationMode && item && !item->sortContext() && item->authorSubstitution()
            && item->authorSubstitution()->recording
        ? item->authorSubstitution()
        : nullptr;

    // How many names of a list are shown, and whether the et-al rules cut
    // it.
    auto shownNames = [&](const ZRCSLNameSourceList& names) {
        const quint64 count = quint64(names.size());
        // Names added to tell cites apart show in the reference's bibliography
        // entry too (the entry is the reference's first cite), so a reader
        // finds the entry by the names the cite shows; only the list the cite
        // showed gains them (not the editors of the book a chapter is in). A
        // sort key keeps the style's count.
        quint64 useFirst = styleUseFirst;
        if (useFirst != 0 && item && !item->sortContext() && item->countDisambiguateAddNames() > useFirst
            && (m_citationMode || (!names.isEmpty() && item->existingNameForNameSource(names.first().get()))))
            useFirst = item->countDisambiguateAddNames();
        const bool etAl = count >= etAlMin && useFirst < count;
        return std::pair<quint64, bool>(etAl ? useFirst : count, etAl);
    };

    // The count form writes how many names the lists would show, or
    // nothing for none.
    const bool countForm = nameChild->hasAttribute(QStringLiteral("form"))
        ? nameChild->attribute(QStringLiteral("form")) == QLatin1String("count")
        : nameOptions.value(QStringLiteral("name-form")) == QLatin1String("count");
    if (countForm) {
        quint64 total = 0;
        for (const QString& variable : std::as_const(variables))
            total += shownNames(namesForVariable(variable).value_or(ZRCSLNameSourceList())).first;
        if (total > 0)
            string.append(QString::number(total), nameStyles);
        variables.clear();
    }

    for (qsizetype v = 0; v < variables.size(); ++v) {
        const QString& variable = variables.at(v);
        if (v > 0)
            appendDelimiter(listsDelimiter, string);
        if (labelChild && labelFirst) {
            labelChild->setCollectedVariables({variable});
            labelChild->appendOutputToString(string);
        }
        const ZRCSLNameSourceList names = namesForVariable(variable).value_or(ZRCSLNameSourceList());
        const quint64 count = quint64(names.size());
        const auto [shown, etAl] = shownNames(names);
        // "after-inverted-name": a delimiter before the last name, or before
        // the et-al term, only where the name before it is written family
        // name first (an institution's never is).
        auto shownInverted = [&](quint64 index) {
            if (index >= shown || isInstitutional(names.at(qsizetype(index))))
                return false;
            const QString order = nameOptions.value(QStringLiteral("name-as-sort-order"));
            return order == QLatin1String("all") || (item && item->sortContext())
                || (order == QLatin1String("first") && index == 0);
        };
        const bool lastAfterInverted = precedesLast == QLatin1String("after-inverted-name");
        const bool delimiterBeforeLast = etAl || andText.isEmpty()
            || (lastAfterInverted ? shown >= 2 && shownInverted(shown - 2) : shown >= dplThreshold);
        const bool etAlAfterInverted = precedesEtAl == QLatin1String("after-inverted-name");
        const bool delimiterBeforeEtAl
            = etAlAfterInverted ? shown >= 1 && shownInverted(shown - 1) : shown >= dpeaThreshold;
        // The name node's own affixes frame each list, et-al included; a sort
        // key files by the names alone.
        const bool framed = shown > 0 && !(item && item->sortContext());
        if (framed)
            nameChild->appendPrefix(nameChild->attribute(QStringLiteral("prefix")), string);
        for (quint64 i = 0; i < shown; ++i) {
            const std::shared_ptr<const ZRCSLNameSource>& source = names.at(qsizetype(i));
            const bool last = i + 1 == shown;
            bool delimited = false;
            if (i > 0 && (!last || delimiterBeforeLast)) {
                const qsizetype before = string.length();
                appendDelimiter(delimiter, string);
                delimited = string.length() != before;
            }
            // The last name takes the "and", an institution's too.
            if (last && i > 0 && !etAl && !andText.isEmpty()) {
                if (!delimited)
                    string.append(QStringLiteral(" "), nameStyles);
                string.append(andText, nameStyles);
            }
            const qsizetype nameStart = string.length();
            nameChild->appendName(source, string);
            if (recorder) {
                recorder->nameRanges.emplace_back(nameStart, string.length());
                if (recorder->listStart < 0)
                    recorder->listStart = nameStart;
            }
        }
        if (etAl && useLast && shown > 0 && count >= shown + 2) {
            appendDelimiter(delimiter, string);
            string.append(QStringLiteral("\u2026 "), nameStyles);
            nameChild->appendName(names.last(), string);
        } else if (etAl && !(item && item->sortContext())) {
            // A sort key leaves the et-al term out: a shortened list files
            // with the names it shows ("Carter, S." for "Carter, S. et al."),
            // not after them by the letters of the term.
            // Chinese, Japanese and Korean set their et-al term ("等") close
            // to the name before it, as they write no spaces between words.
            const QString etAlLead = etAlPrefix.isEmpty() ? etAlText.left(1) : QString();
            if (delimiterBeforeEtAl)
                appendDelimiter(delimiter, string);
            else if (etAlLead.isEmpty() || !isEastAsianName({&etAlLead}))
                string.append(QStringLiteral(" "), nameStyles);
            nameChild->appendPrefix(etAlPrefix, string);
            string.append(etAlText, etAlStyles);
            nameChild->appendSuffix(etAlSuffix, string);
        }
        if (framed)
            nameChild->appendSuffix(nameChild->attribute(QStringLiteral("suffix")), string);
        if (recorder && recorder->listStart >= 0)
            recorder->listEnd = string.length();
        if (labelChild && !labelFirst) {
            labelChild->setCollectedVariables({variable});
            labelChild->appendOutputToString(string);
        }
    }

    string.markPeriodNotEndOfSentence(start, string.length() - start);
    if (memoised) {
        ZRCSLStyledText appended = string;
        appended.remove(0, start);
        item->setCachedOutput(appended, m_xmlElement);
    }
}

void ZRCSLElement::appendName(const std::shared_ptr<const ZRCSLNameSource>& source, ZRCSLStyledText& string)
{
    ZRCSLCitationItem* item = m_citationItem;
    // A sort key renders the name as the style writes it, whatever the
    // disambiguation of the cites made of it, and leaves the cited name's
    // record alone. A bibliography entry is the reference's first cite: a name
    // that had to be expanded there to tell cites apart keeps that form in the
    // entry ("Fischer, Patricia" beside "Fischer, Pane" where the style
    // initialises both as "Fischer, P."), without touching the cited name's
    // record either.
    std::shared_ptr<ZRCSLName> name;
    if (item && m_citationMode && !item->sortContext()) {
        name = item->nameFromNameSource(source);
    } else {
        name = ZRCSLName::nameWithNameSource(source, item);
        if (item && !item->sortContext()) {
            if (const std::shared_ptr<ZRCSLName> cited = item->existingNameForNameSource(source.get())) {
                name->setForceLongForm(cited->forceLongForm());
                name->setSkipInitializedForm(cited->skipInitializedForm());
            }
        }
    }

    const ZRCSLElement* given = this;
    const ZRCSLElement* family = this;
    for (const std::shared_ptr<ZRCSLElement>& child : std::as_const(m_children)) {
        if (child->kind() != Kind::NamePart)
            continue;
        const QString part = child->m_options.value(QStringLiteral("name"));
        if (part == QLatin1String("given"))
            given = child.get();
        else if (part == QLatin1String("family"))
            family = child.get();
    }

    QString form = m_options.value(QStringLiteral("name-form-sort"));
    if (form.isEmpty())
        form = hasAttribute(QStringLiteral("form")) ? attribute(QStringLiteral("form"))
                                                    : m_options.value(QStringLiteral("name-form"));
    const bool isShort = form == QLatin1String("short") && !name->forceLongForm();
    const bool institutional = isInstitutional(source);

    QString givenText;
    QString suffix;
    if (!isShort) {
        suffix = textPart(source, CSLNameSuffixKey);
        givenText = textPart(source, CSLNameGivenKey);
        const QString initializeWith = hasAttribute(QStringLiteral("initialize-with"))
            ? attribute(QStringLiteral("initialize-with"))
            : m_options.value(QStringLiteral("initialize-with"));
        const bool initializes
            = hasAttribute(QStringLiteral("initialize-with")) || m_options.contains(QStringLiteral("initialize-with"));
        const QString rawFamily = textPart(source, CSLNameFamilyKey);
        const bool eastAsian = isEastAsianName({&givenText, &rawFamily});
        // A person known by one name ("Banksy") has nothing to initialise.
        const bool givenNameOnly = rawFamily.trimmed().isEmpty()
            && textPart(source, CSLNameNonDroppingParticleKey).trimmed().isEmpty();
        if (initializes && !institutional && !eastAsian && !givenNameOnly && !name->skipInitializedForm()) {
            const QString hyphenOption = m_options.value(QStringLiteral("initialize-with-hyphen"));
            const bool hyphen = !m_options.contains(QStringLiteral("initialize-with-hyphen"))
                || hyphenOption == QLatin1String("true");
            const QString initialize = hasAttribute(QStringLiteral("initialize"))
                ? attribute(QStringLiteral("initialize"))
                : m_options.value(QStringLiteral("initialize"));
            const bool initializeFirst = initialize != QLatin1String("false");
            // Initials are made of the letters, not of the markup around them;
            // each initial keeps the formatting of the word it stands for.
            if (givenText.contains(u'<')) {
                const ZRCSLStyledText styled = ZRCSLStyledText::fromHTML(givenText);
                const QString initials
                    = ZRCSLName::initialsWithGivenName(styled.string(), initializeWith, hyphen, initializeFirst)
                          .trimmed();
                givenText = initialsWithFormattingOfWords(styled, initials);
            } else {
                givenText = ZRCSLName::initialsWithGivenName(givenText, initializeWith, hyphen, initializeFirst)
                                .trimmed();
            }
        }
        givenText = given->stringByApplyingTextCaseToString(givenText);
    }
    // A dropping particle belongs with the given name (it goes when only the
    // surname is shown), a non-dropping one with the family name.
    const QString dropping
        = isShort ? QString() : given->stringByApplyingTextCaseToString(textPart(source, CSLNameDroppingParticleKey));
    const QString nonDropping
        = family->stringByApplyingTextCaseToString(textPart(source, CSLNameNonDroppingParticleKey));
    const QString familyName = family->stringByApplyingTextCaseToString(textPart(source, CSLNameFamilyKey));

    const QString sortOrder = m_options.value(QStringLiteral("name-as-sort-order"));
    // A sort key files every name of a list family name first, so lists
    // sharing a first author go by their second author's family name
    // ("Dubois, Mitchell" before "Dubois, Takahashi"), whatever the displayed
    // order of the names after the first.
    bool inverted = sortOrder == QLatin1String("all") || (item && item->sortContext());
    if (!inverted && sortOrder == QLatin1String("first") && source) {
        const QVariant number = source->valueForCSLNameKey(CSLNameAuthorNumberKey);
        inverted = number.isValid() && number.toLongLong() == 1;
    }

    const ZRCSLTextStyles givenStyles = given->styles();
    const ZRCSLTextStyles familyStyles = family->styles();
    const ZRCSLTextStyles ownStyles = styles();
    // What joins the parts of a name (spaces, separators, the suffix and the
    // parts' affixes) takes the name's formatting, not that of its parts.
    const ZRCSLTextStyles& joinStyles = ownStyles;
    const qsizetype start = string.length();

    // Words of one part of the name, joined by spaces in the name's own
    // formatting. The parts are small arrays in place: every name of every
    // rendering goes through here.
    struct Word {
        QString text;
        ZRCSLTextStyles styles;
    };
    using Words = std::span<const Word>;
    // A particle ending in an apostrophe or a hyphen ("d’", "al-") runs into
    // the word after it.
    auto appendWords = [&string, &joinStyles](Words words) {
        bool any = false;
        bool joined = false;
        for (const Word& word : words) {
            if (word.text.isEmpty())
                continue;
            if (any && !joined)
                string.append(QStringLiteral(" "), joinStyles);
            if (word.text.contains(u'<')) {
                // A part may carry the markup of styled text, as values do
                // ("Center <sup>for</sup> History").
                ZRCSLStyledText styled = ZRCSLStyledText::fromHTML(word.text);
                styled.applyFormatting(word.styles);
                string.append(styled);
            } else {
                string.append(word.text, word.styles);
            }
            const QChar last = word.text.back();
            joined = last == u'\u2019' || last == u'\'' || last == u'-';
            any = true;
        }
        return any;
    };
    auto hasWords = [](Words words) {
        return std::any_of(words.begin(), words.end(), [](const Word& word) { return !word.text.isEmpty(); });
    };

    // The affixes of a name part frame it (the family part with its
    // particles, and in display order the suffix too); a sort key has none.
    const bool partAffixes = !(item && item->sortContext());
    auto partAffix = [partAffixes, this](const ZRCSLElement* part, const char* which) {
        return partAffixes && part != this ? part->attribute(QLatin1String(which)) : QString();
    };
    const QString givenPrefix = partAffix(given, "prefix");
    const QString givenSuffix = partAffix(given, "suffix");
    const QString familyPrefix = partAffix(family, "prefix");
    const QString familySuffix = partAffix(family, "suffix");
    // Appends the words between the part's affixes when any has text.
    auto appendFramed = [&](Words words, const QString& prefix, const QString& suffix) {
        if (!hasWords(words))
            return false;
        string.append(prefix, joinStyles);
        appendWords(words);
        string.append(suffix, joinStyles);
        return true;
    };

    if (!isShort && isEastAsianName({&givenText, &dropping, &nonDropping, &familyName})) {
        // Family part, then the given part, each between its affixes; no
        // space runs between them.
        const Word familyPart[] = {{nonDropping, familyStyles}, {familyName, familyStyles}};
        const Word givenPart[] = {{dropping, givenStyles}, {givenText, givenStyles}};
        appendFramed(familyPart, familyPrefix, familySuffix);
        appendFramed(givenPart, givenPrefix, givenSuffix);
        if (!suffix.isEmpty())
            string.append(suffix, joinStyles);
    } else if (isShort) {
        const Word shortForm[] = {{nonDropping, familyStyles}, {familyName, familyStyles}};
        appendFramed(shortForm, familyPrefix, familySuffix);
    } else if (!inverted) {
        const Word givenPart[] = {{givenText, givenStyles}};
        const Word familyPart[] = {{dropping, givenStyles}, {nonDropping, familyStyles}, {familyName, familyStyles}};
        bool before = false;
        if (givenPrefix.isEmpty() && givenSuffix.isEmpty() && familyPrefix.isEmpty() && familySuffix.isEmpty()) {
            const Word displayOrder[] = {{givenText, givenStyles}, {dropping, givenStyles},
                {nonDropping, familyStyles}, {familyName, familyStyles}};
            before = appendWords(displayOrder);
        } else {
            before = appendFramed(givenPart, givenPrefix, givenSuffix);
            if (before && hasWords(familyPart))
                string.append(QStringLiteral(" "), joinStyles);
            string.append(familyPrefix, joinStyles);
            before = appendWords(familyPart) || before;
        }
        if (!suffix.isEmpty()) {
            if (before) {
                const bool comma = source && truthValue(source->valueForCSLNameKey(CSLNameCommaSuffixKey));
                string.append(comma ? QStringLiteral(", ") : QStringLiteral(" "), joinStyles);
            }
            string.append(suffix, joinStyles);
        }
        if (!familyPrefix.isEmpty() || !familySuffix.isEmpty())
            string.append(familySuffix, joinStyles);
    } else {
        const QString separator = hasAttribute(QStringLiteral("sort-separator"))
            ? attribute(QStringLiteral("sort-separator"))
            : m_options.value(QStringLiteral("sort-separator"), QStringLiteral(", "));
        // "never" keeps the non-dropping particle before the family name, also
        // in sort keys; "sort-only" moves it behind the given name in sort keys
        // only; "display-and-sort", the default, everywhere.
        const QString demote = m_options.value(QStringLiteral("demote-non-dropping-particle"));
        const bool sortKey = item && item->sortContext();
        const bool demoted = demote == QLatin1String("sort-only") ? sortKey : demote != QLatin1String("never");
        const Word withParticle[] = {{nonDropping, familyStyles}, {familyName, familyStyles}};
        const Words head = demoted ? Words(withParticle).last(1) : Words(withParticle);
        const Word demotedParticle = {demoted ? nonDropping : QString(), familyStyles};
        // A sort key orders by the family name, then the particles, then the
        // given name and the suffix; the display puts the particles after the
        // given name.
        const Word particles[] = {{dropping, givenStyles}, demotedParticle};
        const Word givenName[] = {{givenText, givenStyles}};
        const Word givenAndParticles[] = {{givenText, givenStyles}, {dropping, givenStyles}, demotedParticle};
        const Word suffixPart[] = {{suffix, joinStyles}};
        const Words sortGroups[] = {head, particles, givenName, suffixPart};
        const Words displayGroups[] = {head, givenAndParticles, suffixPart};
        const std::span<const Words> groups = sortKey ? std::span<const Words>(sortGroups) : displayGroups;
        bool any = false;
        for (size_t i = 0; i < groups.size(); ++i) {
            const Words words = groups[i];
            if (!hasWords(words))
                continue;
            if (any)
                string.append(separator, joinStyles);
            // In display order the head is the family part, the group after
            // it the given part.
            if (!sortKey && i < 2)
                appendFramed(words, i == 0 ? familyPrefix : givenPrefix, i == 0 ? familySuffix : givenSuffix);
            else
                appendWords(words);
            any = true;
        }
    }

    if (string.length() == start)
        string.append(QStringLiteral("undefined author"), ownStyles);
    name->setCachedNameOutput(string.string().mid(start));
}

void ZRCSLElement::substituteRepeatedAuthors(
    ZRCSLAuthorSubstitution& substitution, ZRCSLStyledText& string, qsizetype start) const
{
    substitution.done = true;
    const QString& text = string.string();
    substitution.text = text.mid(start);
    substitution.names.clear();
    std::vector<std::pair<qsizetype, qsizetype>> ranges = substitution.nameRanges;
    for (const auto& [from, to] : ranges)
        substitution.names.append(text.mid(from, to - from));
    if (!substitution.previousNames)
        return;
    // Names compare name by name, as rendered (an et-al term is no name);
    // what a substitute rendered in the names' place compares as one text.
    QStringList names = substitution.names;
    QStringList previous = *substitution.previousNames;
    qsizetype listStart = substitution.listStart;
    qsizetype listEnd = substitution.listEnd;
    if (names.isEmpty() || previous.isEmpty()) {
        names = {substitution.text};
        previous = {substitution.previousText};
        ranges = {{start, text.size()}};
        listStart = start;
        listEnd = text.size();
    }
    qsizetype leading = 0;
    while (leading < names.size() && leading < previous.size() && names.at(leading) == previous.at(leading))
        ++leading;
    const bool complete = leading == names.size() && names.size() == previous.size();
    const QString& rule = substitution.rule;
    qsizetype replaced = 0;
    if (rule == QLatin1String("complete-each"))
        replaced = complete ? names.size() : 0;
    else if (rule == QLatin1String("partial-each"))
        replaced = leading;
    else if (rule == QLatin1String("partial-first"))
        replaced = std::min<qsizetype>(leading, 1);
    else if (complete && listStart >= start && listEnd >= listStart) {
        // The whole list, with its delimiters, "and" and et-al.
        string.replace(listStart, listEnd - listStart, substitution.substitute);
        return;
    }
    for (qsizetype i = replaced - 1; i >= 0; --i) {
        const auto& [from, to] = ranges[size_t(i)];
        string.replace(from, to - from, substitution.substitute);
    }
}
