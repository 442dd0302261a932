/*
 * Renders citation test fixtures with the formatter and checks the result against the text each
 * fixture expects. A fixture file is split into named sections; its style and input items are
 * parsed, citations or a bibliography are rendered from them, and the styled runs are written as
 * the suite's HTML before both sides are trimmed and compared. Helpers below the renderer report
 * bad input by throwing RenderError, which renderFixture turns into a reason, so that a folder run
 * can go on with the next fixture. The same code finds installed styles by name, where a name may
 * end in "@" and a locale that replaces the style's default.
 */
#include "tests/citations/CSLFixtureRunner.h"

#include "ZRFoundation/citations/ZRCSLDocument.h"
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "ZRFoundation/citations/ZRCSLJSONItem.h"
#include "ZRFoundation/citations/ZRCSLStyledText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace csl::fixtures {

namespace {

// Declared ahead because renderBibliographyMode uses them, while their bodies stand in a later
// unnamed namespace below suiteHTML. Both unnamed blocks are one namespace within this source
// file, so the declarations and the bodies meet.
bool hasDisplay(const ZRMutableStyledString& line);
QString displayHTML(const ZRMutableStyledString& line);

using SourceList = ZRCSLFormatter::SourceList;

// The names have to match those between the fixture's markers exactly, capitals and hyphens
// included.
const QString modeSection = QStringLiteral("MODE");
const QString resultSection = QStringLiteral("RESULT");
const QString styleSection = QStringLiteral("CSL");
const QString inputSection = QStringLiteral("INPUT");
const QString citationItemsSection = QStringLiteral("CITATION-ITEMS");
const QString citationsSection = QStringLiteral("CITATIONS");
const QString bibEntriesSection = QStringLiteral("BIBENTRIES");
const QString bibSectionSection = QStringLiteral("BIBSECTION");
const QString abbreviationsSection = QStringLiteral("ABBREVIATIONS");
const QString styleNameSection = QStringLiteral("STYLE");

// Carries a reason out of nested helpers without an error parameter in each of them. It does not
// derive from std::exception, so renderFixture has to catch it separately.
struct RenderError {
    QString reason;
};

// Ids are compared as text: fixtures write some as numbers.
QString identifierText(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // A whole number goes through an integer because the plain conversion of a double keeps
        // six significant digits: 1234567 would become "1.23457e+06" and no longer match the same
        // id written as text. A number such as 1.5 is converted directly.
        return number == double(qint64(number)) ? QString::number(qint64(number)) : QString::number(number);
    }
    // A missing id, or one that is neither a number nor a string, gives an empty string.
    return value.toString();
}

// Text that does not parse and JSON of another kind give the same empty result; the caller decides
// whether that is an error or a reason to try another section.
std::optional<QJsonArray> jsonArray(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

// The input items by id (the last of a repeated id wins), and the ids in the
// order they first appear.
struct Input {
    QHash<QString, QJsonObject> items;
    QStringList order;
    ZRCSLJSONItem::Abbreviations abbreviations;

    std::shared_ptr<const ZRCSLCitationItemSource> source(const QJsonObject& cite) const
    {
        const QString id = identifierText(cite.value(QStringLiteral("id")));
        const auto item = items.constFind(id);
        // A cite without its item stops the whole fixture. Leaving it out would give a text that
        // looks like a formatting difference.
        if (item == items.constEnd())
            throw RenderError{QStringLiteral("a cite names the unknown item '%1'").arg(id)};
        // The cite's other fields, such as a locator, are laid over the item. The id is taken out
        // because it has done its work as the key, and so the overlay holds only what the cite
        // itself sets.
        QJsonObject overlay = cite;
        overlay.remove(QStringLiteral("id"));
        return std::make_shared<ZRCSLJSONItem>(*item, overlay, abbreviations);
    }
};

Input readInput(const Fixture& fixture)
{
    const std::optional<QJsonArray> items = jsonArray(fixture.section(inputSection));
    if (!items)
        throw RenderError{QStringLiteral("INPUT is not a JSON array")};
    Input input;
    for (const QJsonValue& value : *items) {
        const QJsonObject item = value.toObject();
        const QString id = identifierText(item.value(QStringLiteral("id")));
        // The test has to come before the insert, after which the id is always present. Items
        // given as a, b, a leave the order a, b, with the content of the second a.
        if (!input.items.contains(id))
            input.order.append(id);
        input.items.insert(id, item);
    }
    if (fixture.has(abbreviationsSection)) {
        // Text that does not parse gives an empty object here, so a broken section means no
        // abbreviations and not an error, unlike a broken INPUT.
        const QJsonDocument document = QJsonDocument::fromJson(fixture.section(abbreviationsSection).toUtf8());
        // Every list of abbreviations serves ("default" is the usual one).
        const QJsonObject lists = document.object();
        // Three levels are walked: list, variable, then full form to short form. The list's own
        // name is dropped and all lists go into one table per variable, so where two of them
        // abbreviate the same text, the one visited later wins.
        for (auto list = lists.constBegin(); list != lists.constEnd(); ++list) {
            const QJsonObject variables = list.value().toObject();
            for (auto variable = variables.constBegin(); variable != variables.constEnd(); ++variable) {
                const QJsonObject table = variable.value().toObject();
                for (auto entry = table.constBegin(); entry != table.constEnd(); ++entry)
                    input.abbreviations[variable.key()].insert(entry.key(), entry.value().toString());
            }
        }
    }
    return input;
}

// The outer array holds citations and each inner one the cites of a single citation, so [[a, b],
// [c]] gives two citations. An inner value that is no array gives a citation without cites.
QList<SourceList> citationsFromItems(const Input& input, const QJsonArray& citations)
{
    QList<SourceList> result;
    for (const QJsonValue& citation : citations) {
        SourceList sources;
        for (const QJsonValue& cite : citation.toArray())
            sources.append(input.source(cite.toObject()));
        result.append(sources);
    }
    return result;
}

// One processed citation of a CITATIONS section.
struct ProcessedCitation {
    // Names the citation across the steps of processing; its position cannot, because later
    // insertions move it.
    QString identifier;
    QJsonArray cites;
    // 0 for a citation in the text.
    qint64 noteIndex = 0;
};

// The citations in document order after processing the first `count` of them
// one by one: each processing makes the document the citations named as
// preceding the new one, the new one, and those named as following it.
QList<ProcessedCitation> documentOrder(const QJsonArray& entries, qsizetype count)
{
    QList<ProcessedCitation> order;
    // Both limits matter: a count past the end stops at the last entry, and the count of -1 that
    // arises from an empty list runs no step.
    for (qsizetype i = 0; i < count && i < entries.size(); ++i) {
        // An entry has three parts: the citation, the ones before it and the ones after it. A part
        // left out reads as an empty array.
        const QJsonArray entry = entries.at(i).toArray();
        const QJsonObject citation = entry.at(0).toObject();
        ProcessedCitation processed{citation.value(QStringLiteral("citationID")).toString(),
            citation.value(QStringLiteral("citationItems")).toArray(),
            citation.value(QStringLiteral("properties")).toObject().value(QStringLiteral("noteIndex")).toInteger()};
        // A citation without an id is named after its step, "#0" for the first. renderCitationMode
        // builds the same name to find the last one, so the two formats have to stay equal.
        if (processed.identifier.isEmpty())
            processed.identifier = QStringLiteral("#%1").arg(i);
        // A citation named before or after the new one stands in the note
        // the entry gives it: inserting a note moves the notes after it.
        auto existing = [&order](const QJsonValue& reference) -> std::optional<ProcessedCitation> {
            const QJsonArray named = reference.toArray();
            const QString id = named.at(0).toString();
            // The loop takes a copy, so a new note number goes into the next order and leaves the
            // list being searched as it was.
            for (ProcessedCitation known : std::as_const(order)) {
                if (known.identifier != id)
                    continue;
                // A reference with an id alone keeps the note the citation already had.
                if (named.size() > 1)
                    known.noteIndex = named.at(1).toInteger();
                return known;
            }
            // A name not found in the present order is passed over by the callers and adds no
            // citation.
            return std::nullopt;
        };
        // The new order is built from the entry alone. With [A, B] in the document, an entry for C
        // that names only A before it gives [A, C], and B is gone.
        QList<ProcessedCitation> next;
        for (const QJsonValue& before : entry.at(1).toArray()) {
            if (const std::optional<ProcessedCitation> known = existing(before))
                next.append(*known);
        }
        next.append(processed);
        for (const QJsonValue& after : entry.at(2).toArray()) {
            if (const std::optional<ProcessedCitation> known = existing(after))
                next.append(*known);
        }
        // Replaced only now, because the lookups for both sides read the order of the step before.
        order = next;
    }
    return order;
}

std::shared_ptr<const ZRCSLDocument> readStyle(const Fixture& fixture)
{
    ZRError error;
    // A style written into the fixture takes precedence; the name of an installed one is read only
    // where there is none.
    if (!fixture.has(styleSection)) {
        const QString name = fixture.section(styleNameSection).trimmed();
        const QString path = installedStylePath(name);
        if (!QFileInfo::exists(path))
            throw RenderError{QStringLiteral("the style %1 is not installed").arg(path)};
        std::shared_ptr<const ZRCSLDocument> style;
        // Without a locale the file is parsed directly. With one, its text has to be changed
        // before parsing, so it is loaded as a string first.
        if (styleNameLocale(name).isEmpty()) {
            style = ZRCSLDocument::documentWithContentsOfFile(path, &error);
        } else {
            const std::optional<QString> text = installedStyleText(name);
            if (!text)
                throw RenderError{QStringLiteral("the style %1 cannot be read").arg(path)};
            style = ZRCSLDocument::documentWithString(*text, &error);
        }
        // Covers both ways of loading above. A document without a root element counts as a failure
        // too, although an object was returned.
        if (!style || !style->rootElement())
            throw RenderError{QStringLiteral("the style does not parse: %1").arg(error.localizedDescription())};
        return style;
    }
    const auto style = ZRCSLDocument::documentWithString(fixture.section(styleSection), &error);
    if (!style || !style->rootElement())
        throw RenderError{QStringLiteral("the style does not parse: %1").arg(error.localizedDescription())};
    return style;
}

QStringList citationTexts(const std::shared_ptr<const ZRCSLDocument>& style, const QList<SourceList>& citations,
    const QList<quint64>& noteNumbers = {})
{
    // One formatter receives all the citations, because the text of a cite can depend on the
    // others, for instance when a work is repeated or two authors need telling apart. Note
    // numbers, where given, belong to the citations by position.
    const auto formatter = ZRCSLFormatter::formatterWithCitations(citations, noteNumbers, style, style);
    QStringList texts;
    for (qsizetype i = 0; i < citations.size(); ++i)
        texts.append(suiteHTML(formatter->citationStringForCitationIndex(i)));
    return texts;
}

// Without a list of citations every item is cited once, in the order the
// bibliography sorts them.
SourceList implicitCitation(const std::shared_ptr<const ZRCSLDocument>& style, const Input& input)
{
    // Works in two rounds: a first formatter is used only to find the bibliography's order, and
    // the sources come back in that order for the caller to cite with a new one.
    SourceList sources;
    for (const QString& id : input.order)
        sources.append(input.source(QJsonObject{{QStringLiteral("id"), id}}));
    const auto formatter = ZRCSLFormatter::formatterWithCitationItems(sources, style, style);
    // Has to run before the entries are read below, since their order is the one thing wanted from
    // this formatter.
    formatter->sortBibliography();
    SourceList sorted;
    for (const std::shared_ptr<ZRCSLCitationItem>& item : formatter->bibliography())
        sorted.append(item->citationItemSource());
    return sorted;
}

QString renderCitationMode(
    const Fixture& fixture, const std::shared_ptr<const ZRCSLDocument>& style, const Input& input)
{
    // The sections are tried in a fixed order: CITATION-ITEMS, then CITATIONS, then one citation
    // of all items. If CITATION-ITEMS is present but no array, it is an error only when there are
    // no CITATIONS to fall back on.
    if (fixture.has(citationItemsSection)) {
        if (const std::optional<QJsonArray> citations = jsonArray(fixture.section(citationItemsSection)))
            return citationTexts(style, citationsFromItems(input, *citations)).join(u'\n');
        if (!fixture.has(citationsSection))
            throw RenderError{QStringLiteral("CITATION-ITEMS is not a JSON array")};
    }
    if (fixture.has(citationsSection)) {
        const std::optional<QJsonArray> entries = jsonArray(fixture.section(citationsSection));
        if (!entries)
            throw RenderError{QStringLiteral("CITATIONS is not a JSON array")};
        // Citations are processed one after the other; the lines marked ">>"
        // are those the last one added or changed.
        auto render = [&](qsizetype count) {
            // The result depends on the count alone, so the lambda can render the document as it
            // stood after any step.
            const QList<ProcessedCitation> order = documentOrder(*entries, count);
            QList<SourceList> citations;
            QList<quint64> notes;
            for (const ProcessedCitation& citation : order) {
                SourceList sources;
                for (const QJsonValue& cite : citation.cites)
                    sources.append(input.source(cite.toObject()));
                citations.append(sources);
                // A negative note is raised to 0 before the cast; -1 as an unsigned number would
                // be an enormous note.
                notes.append(quint64(std::max<qint64>(0, citation.noteIndex)));
            }
            const QStringList texts = citationTexts(style, citations, notes);
            // Texts are kept by identifier because the same citation can stand at different
            // positions in the two renderings that are compared.
            QHash<QString, QString> byIdentifier;
            for (qsizetype i = 0; i < order.size(); ++i)
                byIdentifier.insert(order.at(i).identifier, texts.at(i));
            return std::make_pair(order, byIdentifier);
        };
        // The document is rendered after the last step and again without it, and the difference
        // between the two tells which lines to mark. For an empty list the second count is -1,
        // which renders nothing.
        const auto [order, texts] = render(entries->size());
        const auto previous = render(entries->size() - 1).second;
        // For an empty list the name becomes "#-1", which matches no citation, and the output has
        // no lines.
        QString lastIdentifier = entries->isEmpty()
            ? QString()
            : entries->last().toArray().at(0).toObject().value(QStringLiteral("citationID")).toString();
        if (lastIdentifier.isEmpty())
            lastIdentifier = QStringLiteral("#%1").arg(entries->size() - 1);
        // The suite's processor also reports as updated the citations after
        // a new footnote citation, whose note numbers move.
        qsizetype lastPosition = order.size();
        for (qsizetype i = 0; i < order.size(); ++i) {
            if (order.at(i).identifier == lastIdentifier && order.at(i).noteIndex > 0)
                lastPosition = i;
        }
        QStringList lines;
        for (qsizetype i = 0; i < order.size(); ++i) {
            const QString& identifier = order.at(i).identifier;
            // Four grounds for a mark: the line is the new citation, it was not there before, its
            // text changed, or it follows a new footnote.
            const bool changed = identifier == lastIdentifier || !previous.contains(identifier)
                || previous.value(identifier) != texts.value(identifier) || i > lastPosition;
            // Gives lines such as ">>[1] (Smith)". The text is filled in last, so a "%1" inside it
            // is not taken for a placeholder.
            lines.append(QStringLiteral("%1[%2] %3")
                             .arg(changed ? QStringLiteral(">>") : QStringLiteral(".."))
                             .arg(i)
                             .arg(texts.value(identifier)));
        }
        return lines.join(u'\n');
    }
    return citationTexts(style, {implicitCitation(style, input)}).join(u'\n');
}

QString renderBibliographyMode(
    const Fixture& fixture, const std::shared_ptr<const ZRCSLDocument>& style, const Input& input)
{
    // Refused outright, so such a fixture shows up as an error with a reason and not as a
    // difference in the text.
    if (fixture.has(bibSectionSection))
        throw RenderError{QStringLiteral("bibliography sections are not supported")};
    QList<SourceList> citations;
    // What is cited comes from the first source that serves: BIBENTRIES, CITATION-ITEMS,
    // CITATIONS, or else every input item once.
    if (fixture.has(bibEntriesSection)) {
        // The bibliography of the last list of entries.
        const std::optional<QJsonArray> lists = jsonArray(fixture.section(bibEntriesSection));
        // The test for an empty list also protects the call to last below, which needs at least
        // one element.
        if (!lists || lists->isEmpty())
            throw RenderError{QStringLiteral("BIBENTRIES is not a list of lists")};
        SourceList sources;
        // BIBENTRIES holds bare ids, so each is wrapped in an object to pass through the same
        // lookup as a cite, with the same error for an unknown item.
        for (const QJsonValue& id : lists->last().toArray())
            sources.append(input.source(QJsonObject{{QStringLiteral("id"), id}}));
        citations = {sources};
    } else if (const std::optional<QJsonArray> items
        = fixture.has(citationItemsSection) ? jsonArray(fixture.section(citationItemsSection)) : std::nullopt) {
        // Reached only if the section parsed as an array; one that did not leaves the choice to
        // the branches after it.
        citations = citationsFromItems(input, *items);
    } else if (fixture.has(citationsSection)) {
        const std::optional<QJsonArray> entries = jsonArray(fixture.section(citationsSection));
        if (!entries)
            throw RenderError{QStringLiteral("CITATIONS is not a JSON array")};
        // All steps are processed, so a citation dropped along the way leaves its items out of
        // this list. The note numbers are not passed on here.
        for (const ProcessedCitation& citation : documentOrder(*entries, entries->size())) {
            SourceList sources;
            for (const QJsonValue& cite : citation.cites)
                sources.append(input.source(cite.toObject()));
            citations.append(sources);
        }
    } else {
        SourceList sources;
        for (const QString& id : input.order)
            sources.append(input.source(QJsonObject{{QStringLiteral("id"), id}}));
        citations = {sources};
    }

    const auto formatter = ZRCSLFormatter::formatterWithCitations(citations, style, style);
    // The first field of an aligned entry is what comes before its tab; the
    // space the tab replaced belongs to it in the suite's form.
    const ZRMutableStyledString aligned = formatter->bibliographyStringWithParagraphStyle(true);
    // A tab counts as the border between two fields only if the style sets tab stops; otherwise it
    // is left in the text as a character.
    const bool withTabs = !formatter->bibliographyParagraphStyle().tabStops.isEmpty();
    // The same bibliography without alignment, made only to see whether a space stood where the
    // tab now is.
    const QString plain = withTabs ? formatter->bibliographyStringWithParagraphStyle(false).string() : QString();

    QString html = QStringLiteral("<div class=\"csl-bib-body\">\n");
    // Lines are matched with the aligned text by number, which relies on both forms breaking into
    // the same lines.
    const QStringList plainLines = plain.split(u'\n');
    qsizetype lineStart = 0;
    qsizetype lineIndex = 0;
    const QString& text = aligned.string();
    const QList<ZRMutableStyledString::Run> runs = aligned.runs();
    qsizetype runIndex = 0;
    // The "<=" lets a line that is empty at the very end count as an entry: "a" and a newline give
    // two. The second condition keeps a completely empty text from giving one empty entry.
    while (lineStart <= text.size() && !text.isEmpty()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        // The runs of the line, from the first that reaches into it: each
        // run is visited once for every line it spans.
        ZRMutableStyledString line;
        // The index only moves forward. It passes runs that ended before this line but stays on
        // one that reaches into the next, so that run is used again there.
        while (runIndex < runs.size() && runs.at(runIndex).location + runs.at(runIndex).length <= lineStart)
            ++runIndex;
        for (qsizetype i = runIndex; i < runs.size() && runs.at(i).location < lineEnd; ++i) {
            const ZRMutableStyledString::Run& run = runs.at(i);
            // A run is cut to the line. For a run at 5 of length 10 and a line from 8 to 12,
            // characters 8 to 12 are copied, and their positions in the new line start again from
            // 0.
            const qsizetype from = std::max(run.location, lineStart);
            const qsizetype to = std::min(run.location + run.length, lineEnd);
            // Runs that share no character with the line are left out.
            if (from < to)
                line.appendString(text.mid(from, to - from), run.styles);
        }
        const qsizetype tab = withTabs ? line.string().indexOf(u'\t') : -1;
        // Display blocks are looked at before the tab: an entry that has them is laid out by its
        // blocks, even where it contains a tab.
        if (hasDisplay(line)) {
            html += QStringLiteral("  <div class=\"csl-entry\">%1</div>\n").arg(displayHTML(line));
        } else if (tab >= 0) {
            ZRMutableStyledString left;
            ZRMutableStyledString right;
            for (const ZRMutableStyledString::Run& run : line.runs()) {
                const QString piece = line.string().mid(run.location, run.length);
                // Gives the part of the run that lies left of the tab. With the tab at 3, a run of
                // 2 characters at 0 goes wholly left, a run of 5 at 0 is split after 3, and a run
                // at 5 gives -2, raised to 0, and goes wholly right.
                const qsizetype split = std::clamp<qsizetype>(tab - run.location, 0, run.length);
                left.appendString(piece.left(split), run.styles);
                // The tab itself falls on the right side and is removed there, since the two
                // blocks take over its work.
                right.appendString(piece.mid(split).remove(u'\t'), run.styles);
            }
            // The tab took the place of a space, or a following prefix's
            // space gave way to it; the suite shows that space at the start of
            // the second field (which is right for the usual "[1]" followed by
            // a spaced field, and wrong for a first field whose own suffix
            // ends in a space).
            const QString plainLine = plainLines.value(lineIndex);
            QString rightHTML = suiteHTML(right);
            // The text before the tab is the same in both forms, so the tab's index also finds the
            // character it replaced. A missing line reads as empty and adds no space.
            if (tab < plainLine.size() && plainLine.at(tab) == u' ')
                rightHTML.prepend(u' ');
            html += QStringLiteral("  <div class=\"csl-entry\">\n    <div class=\"csl-left-margin\">%1</div>"
                                   "<div class=\"csl-right-inline\">%2</div>\n  </div>\n")
                        .arg(suiteHTML(left), rightHTML);
        } else {
            html += QStringLiteral("  <div class=\"csl-entry\">%1</div>\n").arg(suiteHTML(line));
        }
        // Steps over the newline. After the last line this is one past the size, which ends the
        // loop.
        lineStart = lineEnd + 1;
        ++lineIndex;
    }
    return html + QStringLiteral("</div>");
}

// Replaces in a single pass, so the ampersands of the inserted entities are not escaped again. The
// numeric forms matter, because the result is compared with the fixture character by character;
// quotation marks stay as they are.
QString escaped(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            result += QStringLiteral("&#38;");
        else if (c == u'<')
            result += QStringLiteral("&#60;");
        else if (c == u'>')
            result += QStringLiteral("&#62;");
        else
            result += c;
    }
    return result;
}

} // namespace

// Reads blocks between an opening line such as ">>===== MODE =====>>" and the closing line of the
// same name. Text outside a block is ignored, a block that is never closed is dropped, and of two
// blocks with one name the later is kept.
QHash<QString, QString> parseSections(const QString& text)
{
    static const QRegularExpression opening(QStringLiteral("^>>=+\\s*([A-Z][A-Z-]*)\\s*=+>>\\s*$"));
    QHash<QString, QString> sections;
    const QStringList lines = text.split(u'\n');
    QString current;
    QStringList body;
    for (const QString& rawLine : lines) {
        // Files with Windows line ends would otherwise carry a carriage return into every section
        // body.
        const QString line = rawLine.endsWith(u'\r') ? rawLine.chopped(1) : rawLine;
        if (current.isEmpty()) {
            const QRegularExpressionMatch match = opening.match(line);
            if (match.hasMatch()) {
                current = match.captured(1);
                body.clear();
            }
            continue;
        }
        static const QRegularExpression closing(QStringLiteral("^<<=+\\s*([A-Z][A-Z-]*)\\s*=+<<\\s*$"));
        const QRegularExpressionMatch match = closing.match(line);
        // A closing line for another name does not end the block and is kept as part of its body.
        if (match.hasMatch() && match.captured(1) == current) {
            sections.insert(current, body.join(u'\n'));
            current.clear();
            continue;
        }
        body.append(line);
    }
    return sections;
}

// The error parameter may be null here and in the other readers below; the empty result alone then
// tells of the failure.
std::optional<Fixture> readFixture(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    // A byte order mark is taken off so that the first marker stands at the very start of its
    // line, where the pattern expects it.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    Fixture fixture;
    // Only the last suffix is cut, so "a.b.txt" is named "a.b". runFolder forms names the same
    // way, and the list of expected failures has to use that form.
    fixture.name = QFileInfo(path).completeBaseName();
    fixture.sections = parseSections(QString::fromUtf8(data));
    return fixture;
}

// Walks the runs with a stack of open tags. Between two runs it closes only what the next one does
// not carry on, so a style that spans several runs is written once around them.
QString suiteHTML(const ZRMutableStyledString& text)
{
    // Outer to inner, so that equal runs always nest the same way.
    struct Tag {
        const QString* style;
        const char* open;
        const char* close;
    };
    static const QList<Tag> tags = {{&ZRItalicStyleName, "<i>", "</i>"}, {&ZRBoldStyleName, "<b>", "</b>"},
        {&ZRSmallCapsStyleName, "<span style=\"font-variant:small-caps;\">", "</span>"},
        {&ZRUnderlineStyleName, "<span style=\"text-decoration:underline;\">", "</span>"},
        {&ZRSuperscriptStyleName, "<sup>", "</sup>"}, {&ZRSubscriptStyleName, "<sub>", "</sub>"},
        {&ZRUprightStyleName, "<span style=\"font-style:normal;\">", "</span>"},
        {&ZRNormalWeightStyleName, "<span style=\"font-weight:normal;\">", "</span>"},
        {&ZRNormalVariantStyleName, "<span style=\"font-variant:normal;\">", "</span>"}};
    QString html;
    // Holds pointers into the static table, which never changes, so comparing addresses is enough
    // to tell whether a tag is open.
    QList<const Tag*> open;
    for (const ZRMutableStyledString::Run& run : text.runs()) {
        // Text set back to normal is so inside the style it undoes.
        QSet<QString> styles = run.styles;
        // An upright run therefore opens italic first and sets upright inside it, even if its own
        // styles do not name italic. The same holds for weight and small capitals below.
        if (styles.contains(ZRUprightStyleName))
            styles.insert(ZRItalicStyleName);
        if (styles.contains(ZRNormalWeightStyleName))
            styles.insert(ZRBoldStyleName);
        if (styles.contains(ZRNormalVariantStyleName))
            styles.insert(ZRSmallCapsStyleName);
        // Close the tags this run does not carry (and all opened after them).
        qsizetype keep = 0;
        // Tags can only be closed from the innermost outwards, so everything after the first style
        // that ends is closed as well. With italic and bold open and a run that is bold only, both
        // are closed and bold is opened again below.
        while (keep < open.size() && styles.contains(*open.at(keep)->style))
            ++keep;
        while (open.size() > keep)
            html += QLatin1String(open.takeLast()->close);
        // Styles that are not in the table, such as the display blocks, leave no trace here;
        // displayHTML deals with those.
        for (const Tag& tag : tags) {
            if (styles.contains(*tag.style) && !open.contains(&tag)) {
                html += QLatin1String(tag.open);
                open.append(&tag);
            }
        }
        html += escaped(text.string().mid(run.location, run.length));
    }
    // Closes what the last run left open, so each call returns balanced markup that can be placed
    // inside a block.
    while (!open.isEmpty())
        html += QLatin1String(open.takeLast()->close);
    return html;
}

namespace {

const QList<std::pair<const QString*, std::pair<QLatin1String, QLatin1String>>>& suiteDisplays()
{
    // How the suite sets each display: its blocks with the line breaks and
    // indents the suite's own processor writes around them.
    static const QList<std::pair<const QString*, std::pair<QLatin1String, QLatin1String>>> displays = {
        {&ZRCSLDisplayBlockStyleName,
            {QLatin1String("\n\n    <div class=\"csl-block\">"), QLatin1String("</div>\n")}},
        {&ZRCSLDisplayLeftMarginStyleName,
            {QLatin1String("\n    <div class=\"csl-left-margin\">"), QLatin1String("</div>")}},
        {&ZRCSLDisplayRightInlineStyleName,
            {QLatin1String("<div class=\"csl-right-inline\">"), QLatin1String("</div>\n  ")}},
        {&ZRCSLDisplayIndentStyleName, {QLatin1String("<div class=\"csl-indent\">"), QLatin1String("</div>\n  ")}},
    };
    return displays;
}

const std::pair<QLatin1String, QLatin1String>* suiteDisplayOfRun(const ZRMutableStyledString::Run& run)
{
    // If a run carried two displays, the one listed first in the table would decide.
    for (const auto& [name, tags] : suiteDisplays()) {
        if (run.styles.contains(*name))
            return &tags;
    }
    return nullptr;
}

bool hasDisplay(const ZRMutableStyledString& line)
{
    // The runs are taken once into a variable, so that both iterators belong to the same list.
    const QList<ZRMutableStyledString::Run> runs = line.runs();
    return std::any_of(runs.cbegin(), runs.cend(), [](const auto& run) { return suiteDisplayOfRun(run) != nullptr; });
}

// An entry whose parts are set in blocks: each stretch of one display is
// its own block, the text between them as it stands.
QString displayHTML(const ZRMutableStyledString& line)
{
    QString html;
    ZRMutableStyledString part;
    const std::pair<QLatin1String, QLatin1String>* partDisplay = nullptr;
    auto finishPart = [&]() {
        // Nothing is written for an empty part, as on the first run, where the display may change
        // before any text has been gathered.
        if (part.isEmpty())
            return;
        if (partDisplay)
            html += partDisplay->first + suiteHTML(part) + partDisplay->second;
        else
            html += suiteHTML(part);
        part = ZRMutableStyledString();
    };
    for (const ZRMutableStyledString::Run& run : line.runs()) {
        const auto* display = suiteDisplayOfRun(run);
        // The pointers lead into the static table, so equal pointers mean the same display.
        // Neighbouring runs of one display, say roman and then italic, share a block, and the
        // block ends only where the display changes.
        if (display != partDisplay) {
            finishPart();
            partDisplay = display;
        }
        // Tabs are dropped because the blocks themselves set the fields apart.
        part.appendString(line.string().mid(run.location, run.length).remove(u'\t'), run.styles);
    }
    // The last part has no change of display after it and has to be written here.
    finishPart();
    return html;
}

} // namespace

QString trimmedOutput(const QString& text)
{
    // The layout of the fixture file, not of the output: a no-break space a
    // style writes at the start of a citation is part of it.
    auto layoutSpace = [](QChar c) { return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t'; };
    // QString's own trimming also takes no-break spaces, so the ends are searched by hand for the
    // four characters above. Text made of these alone gives an empty string, since neither loop
    // passes the other end.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && layoutSpace(text.at(start)))
        ++start;
    while (end > start && layoutSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString installedStylePath(const QString& name)
{
    // A name with a slash is taken as a path and returned untouched, with neither a locale nor a
    // suffix worked out.
    if (name.contains(u'/'))
        return name;
    // The part after "@" is cut only where it has the form of a locale, so "apa@de-DE" leads to
    // apa.csl while any other "@" stays in the file name.
    const QString base = styleNameLocale(name).isEmpty() ? name : name.section(u'@', 0, 0);
    return QDir(installedStylesFolder()).filePath(base.endsWith(QLatin1String(".csl")) ? base : base + ".csl");
}

QString styleNameLocale(const QString& name)
{
    // Accepts one "@" and no slash before it, then two or three letters with optional parts:
    // "mla@de-DE" gives "de-DE". Without a match the captured text is empty, which callers read as
    // no locale.
    static const QRegularExpression localeName(QStringLiteral("^[^/@]+@([A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,8})*)$"));
    return localeName.match(name).captured(1);
}

QString styleWithDefaultLocale(const QString& styleText, const QString& locale)
{
    // The lookahead demands a space or the end of the tag after the name, so an element whose name
    // merely begins with "style" is not taken for the root.
    static const QRegularExpression root(QStringLiteral("<style(?=[\\s>])[^>]*>"));
    const QRegularExpressionMatch match = root.match(styleText);
    if (!match.hasMatch())
        return styleText;
    // The leading space belongs to the match, and the new setting begins with a space as well, so
    // replacing one by the other keeps the attributes apart.
    static const QRegularExpression attribute(QStringLiteral("\\sdefault-locale\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
    QString tag = match.captured();
    const QString setting = QStringLiteral(" default-locale=\"%1\"").arg(locale);
    // An existing setting is replaced, because a second attribute of the same name would make the
    // XML invalid. Otherwise the new one goes in at 6, directly after the six characters of the
    // tag's opening and name.
    if (const QRegularExpressionMatch existing = attribute.match(tag); existing.hasMatch())
        tag.replace(existing.capturedStart(), existing.capturedLength(), setting);
    else
        tag.insert(6, setting);
    return QString(styleText).replace(match.capturedStart(), match.capturedLength(), tag);
}

std::optional<QString> installedStyleText(const QString& name)
{
    QFile file(installedStylePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    const QString locale = styleNameLocale(name);
    return locale.isEmpty() ? text : styleWithDefaultLocale(text, locale);
}

std::optional<QString> renderFixture(const Fixture& fixture, QString* error)
{
    // Returning the empty optional from here lets each check below set its reason and leave in one
    // statement.
    auto failed = [error](const QString& reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    for (const QString& required : {modeSection, inputSection}) {
        if (!fixture.has(required))
            return failed(QStringLiteral("no %1 section").arg(required));
    }
    // Either section will do, but the message names only the embedded style.
    if (!fixture.has(styleSection) && !fixture.has(styleNameSection))
        return failed(QStringLiteral("no %1 section").arg(styleSection));
    try {
        // Parsed before the input, so a fixture with faults in both reports the style's.
        const auto style = readStyle(fixture);
        const Input input = readInput(fixture);
        const QString mode = fixture.section(modeSection).trimmed();
        if (mode == QLatin1String("citation"))
            return trimmedOutput(renderCitationMode(fixture, style, input));
        if (mode == QLatin1String("bibliography"))
            return trimmedOutput(renderBibliographyMode(fixture, style, input));
        return failed(QStringLiteral("the mode '%1' is not supported").arg(mode));
    } catch (const RenderError& renderError) {
        return failed(renderError.reason);
    } catch (const std::exception& exception) {
        // Other exceptions become a reason as well, so one fixture cannot end the run of a whole
        // folder.
        return failed(QString::fromUtf8(exception.what()));
    }
}

Outcome runFixture(const Fixture& fixture)
{
    Outcome outcome;
    if (!fixture.has(resultSection)) {
        outcome.reason = QStringLiteral("no %1 section").arg(resultSection);
        return outcome;
    }
    // Set before rendering, so that the expected text is there even if the rendering fails. It is
    // trimmed by the same function as the rendered text, which keeps the file's layout out of the
    // comparison.
    outcome.expected = trimmedOutput(fixture.section(resultSection));
    const std::optional<QString> rendered = renderFixture(fixture, &outcome.reason);
    if (!rendered) {
        outcome.kind = Outcome::Error;
        return outcome;
    }
    outcome.rendered = *rendered;
    // The comparison is exact: one different space or entity makes it a failure.
    outcome.kind = outcome.rendered == outcome.expected ? Outcome::Pass : Outcome::Fail;
    return outcome;
}

// An unreadable or malformed list comes back empty, just as a list without entries does, so a
// caller has to look at the error to tell them apart.
QMap<QString, QString> readExpectedFailures(const QString& path, QString* error)
{
    QMap<QString, QString> list;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return list;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        // A comment may start anywhere in the line, so no field can contain a "#".
        const qsizetype comment = line.indexOf(u'#');
        if (comment >= 0)
            line.truncate(comment);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(u'|');
        // Exactly three filled fields are asked for, so a reason with a "|" in it is refused as
        // well.
        if (fields.size() != 3 || fields.at(0).trimmed().isEmpty() || fields.at(1).trimmed().isEmpty()
            || fields.at(2).trimmed().isEmpty()) {
            if (error)
                *error = QStringLiteral("%1:%2: expected \"name | category | reason\"").arg(path).arg(i + 1);
            // One bad line discards the entries read so far; half a list would make listed
            // failures look unexpected.
            return {};
        }
        // Stored as "category: reason" under the name. If a name is listed twice, the later line
        // counts.
        list.insert(fields.at(0).trimmed(), fields.at(1).trimmed() + QStringLiteral(": ") + fields.at(2).trimmed());
    }
    return list;
}

Summary runFolder(const QString& folder, const std::optional<QMap<QString, QString>>& expectedFailures, bool verbose,
    const std::function<void(const QString&)>& writeLine)
{
    Summary summary;
    const QDir directory(folder);
    // Sorted by name, so that two runs of one folder write their lines in the same order.
    // Subfolders are not entered.
    const QStringList files = directory.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const QString path = directory.filePath(file);
        const QString name = QFileInfo(file).completeBaseName();
        QString error;
        const std::optional<Fixture> fixture = readFixture(path, &error);
        Outcome outcome;
        if (!fixture)
            outcome.reason = error;
        else
            outcome = runFixture(*fixture);
        switch (outcome.kind) {
        case Outcome::Pass:
            writeLine(QStringLiteral("PASS %1").arg(name));
            break;
        case Outcome::Fail:
            writeLine(QStringLiteral("FAIL %1").arg(name));
            // Both texts are filled in by one call, so a "%2" within the expected text is not
            // replaced by the rendered one.
            if (verbose)
                writeLine(QStringLiteral("  expected: %1\n  rendered: %2").arg(outcome.expected, outcome.rendered));
            break;
        case Outcome::Error:
            writeLine(QStringLiteral("ERROR %1: %2").arg(name, outcome.reason));
            break;
        }
        // An error counts as a failure, both in the totals and against the list, so a fixture that
        // cannot be rendered can be listed too.
        const bool passed = outcome.kind == Outcome::Pass;
        if (passed)
            ++summary.passed;
        else
            ++summary.failed;
        // No list and an empty list differ: without one nothing is judged, while with an empty one
        // every failure is unexpected.
        if (expectedFailures) {
            const bool listed = expectedFailures->contains(name);
            if (passed && listed)
                summary.unexpectedPasses.append(name);
            else if (!passed && !listed)
                summary.unexpectedFailures.append(name);
        }
    }
    // Repeated after all the fixtures, so the changes that need attention stand together at the
    // end of a long output.
    for (const QString& name : std::as_const(summary.unexpectedFailures))
        writeLine(QStringLiteral("UNEXPECTED FAIL %1 (not in the expected-failures list)").arg(name));
    for (const QString& name : std::as_const(summary.unexpectedPasses))
        writeLine(QStringLiteral("UNEXPECTED PASS %1 (take it off the expected-failures list)").arg(name));
    writeLine(QStringLiteral("%1 passed, %2 failed").arg(summary.passed).arg(summary.failed));
    return summary;
}

} // namespace csl::fixtures
