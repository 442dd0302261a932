#include "tools/csl-compare/CSLCompare.h"

#include "ZRFoundation/citations/ZRCSLDocument.h"
#include "ZRFoundation/citations/ZRCSLFormatter.h"
#include "ZRFoundation/citations/ZRCSLJSONItem.h"
#include "tests/citations/CSLFixtureRunner.h"
#include "tools/csl-compare/CSLGeneratedItems.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace csl::compare {

namespace {

const QString entryOpening = QStringLiteral("<div class=\"csl-entry\">");

// One citation per item, every item cited once.
QJsonArray citationItems(const QJsonArray& items)
{
    QJsonArray citations;
    for (const QJsonValue& item : items)
        citations.append(QJsonArray{QJsonObject{{"id", item.toObject().value("id")}}});
    return citations;
}

// The item ids of the bibliography in the order the style sorts it.
QStringList bibliographyOrder(const QString& stylePath, const QJsonArray& items)
{
    const auto style = ZRCSLDocument::documentWithContentsOfFile(stylePath);
    if (!style)
        return {};
    ZRCSLFormatter::SourceList sources;
    for (const QJsonValue& item : items)
        sources.append(std::make_shared<ZRCSLJSONItem>(item.toObject()));
    const auto formatter = ZRCSLFormatter::formatterWithCitationItems(sources, style, style);
    formatter->sortBibliography();
    QStringList ids;
    for (const std::shared_ptr<ZRCSLCitationItem>& item : formatter->bibliography())
        ids.append(item->referenceIdentifier().toString());
    return ids;
}

QString jsonText(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented)).trimmed();
}

} // namespace

std::optional<Rendering> renderOurs(const QString& stylePath, const QJsonArray& items, QString* error)
{
    fixtures::Fixture fixture;
    fixture.sections.insert(QStringLiteral("STYLE"), stylePath);
    fixture.sections.insert(QStringLiteral("INPUT"), QString::fromUtf8(itemsJSON(items)));
    fixture.sections.insert(QStringLiteral("MODE"), QStringLiteral("bibliography"));
    Rendering rendering;
    const std::optional<QString> bibliography = fixtures::renderFixture(fixture, error);
    if (!bibliography)
        return std::nullopt;
    rendering.bibliography = *bibliography;
    rendering.entryIds = bibliographyOrder(stylePath, items);
    fixture.sections.insert(QStringLiteral("MODE"), QStringLiteral("citation"));
    fixture.sections.insert(
        QStringLiteral("CITATION-ITEMS"), QString::fromUtf8(QJsonDocument(citationItems(items)).toJson()));
    const std::optional<QString> citations = fixtures::renderFixture(fixture, error);
    if (!citations)
        return std::nullopt;
    rendering.citations = citations->split(u'\n');
    return rendering;
}

QStringList bibliographyEntries(const QString& bibliography)
{
    static const QRegularExpression lineBreaks(QStringLiteral("\\n\\s*"));
    QStringList entries;
    qsizetype start = bibliography.indexOf(entryOpening);
    while (start >= 0) {
        const qsizetype next = bibliography.indexOf(entryOpening, start + entryOpening.size());
        QString entry = next < 0 ? bibliography.mid(start) : bibliography.mid(start, next - start);
        entry = entry.trimmed();
        if (next < 0 && entry.endsWith(QLatin1String("</div>")))
            entry.chop(6); // the body's closing tag
        entries.append(entry.trimmed().replace(lineBreaks, QString()));
        start = next;
    }
    return entries;
}

StyleComparison compare(const QString& style, const Rendering& ours, const ReferenceResult& reference)
{
    StyleComparison comparison;
    comparison.style = style;
    const QStringList ourEntries = bibliographyEntries(ours.bibliography);
    const QStringList referenceEntries = bibliographyEntries(reference.bibliography);
    QHash<QString, QString> referenceById;
    for (qsizetype i = 0; i < reference.entryIds.size(); ++i)
        referenceById.insert(reference.entryIds.at(i), referenceEntries.value(i));
    for (qsizetype i = 0; i < std::max(ours.entryIds.size(), reference.entryIds.size()); ++i) {
        const QString id = ours.entryIds.value(i);
        if (id != reference.entryIds.value(i)) {
            ++comparison.misplacedEntries;
            comparison.differences.append({QStringLiteral("order"), QString::number(i), id, reference.entryIds.value(i)});
        }
        if (id.isEmpty())
            continue;
        const QString entry = ourEntries.value(i);
        if (entry == referenceById.value(id))
            ++comparison.identicalEntries;
        else
            comparison.differences.append({QStringLiteral("bibliography"), id, entry, referenceById.value(id)});
    }
    for (qsizetype i = 0; i < std::max(ours.citations.size(), reference.citations.size()); ++i) {
        if (ours.citations.value(i) == reference.citations.value(i))
            ++comparison.identicalCitations;
        else
            comparison.differences.append({QStringLiteral("citation"), QString::number(i), ours.citations.value(i),
                reference.citations.value(i)});
    }
    return comparison;
}

void report(const StyleComparison& comparison, qsizetype shown, const std::function<void(const QString&)>& writeLine)
{
    qsizetype entries = 0;
    qsizetype citations = 0;
    for (const Difference& difference : comparison.differences) {
        if (difference.part == QLatin1String("citation"))
            ++citations;
        else if (difference.part == QLatin1String("bibliography"))
            ++entries;
    }
    writeLine(QStringLiteral("%1: bibliography %2 identical, %3 differing, %4 out of order; citations %5 identical, "
                             "%6 differing")
                  .arg(comparison.style)
                  .arg(comparison.identicalEntries)
                  .arg(entries)
                  .arg(comparison.misplacedEntries)
                  .arg(comparison.identicalCitations)
                  .arg(citations));
    for (qsizetype i = 0; i < std::min(shown, comparison.differences.size()); ++i) {
        const Difference& difference = comparison.differences.at(i);
        writeLine(QStringLiteral("  %1 %2").arg(difference.part, difference.id));
        writeLine(QStringLiteral("    ours:      %1").arg(difference.ours));
        writeLine(QStringLiteral("    reference: %1").arg(difference.reference));
    }
}

QString regressionFixture(
    const QString& styleName, const QString& mode, const QJsonArray& items, const QString& expected)
{
    QString text;
    auto section = [&text](const QString& name, const QString& body) {
        text += QStringLiteral(">>===== %1 =====>>\n%2\n<<===== %1 =====<<\n\n").arg(name, body.trimmed());
    };
    section(QStringLiteral("MODE"), mode);
    section(QStringLiteral("RESULT"), expected);
    section(QStringLiteral("STYLE"), styleName);
    section(QStringLiteral("INPUT"), jsonText(items));
    if (mode == QLatin1String("citation"))
        section(QStringLiteral("CITATION-ITEMS"), jsonText(citationItems(items)));
    return text;
}

} // namespace csl::compare
