// csl-compare: renders the same CSL-JSON items with our CSL processor and with
// the reference processor (citeproc-js under Node.js), in bibliography and
// citation mode, and prints per style the entries that are identical, those
// that differ, and each difference side by side.
//
//   csl-compare [--count N] [--seed S] [--items FILE] [--styles a,b,...]
//               [--show N] [--write-items FILE] [--departures FILE] [--at-least P]
//               [--fixture FILE --ids id,id,... --mode bibliography|citation]
//
// Without --items the items are generated (CSLGeneratedItems.h; 300 by
// default, of a seed of their own). --styles takes installed style names,
// each optionally with "@LOCALE" for the style in that default locale
// (default: the twenty styles the processor is held to). --fixture writes
// a regression fixture for one style (the first of --styles) over the named
// items, whose expected text is the reference's output. --departures names the
// list of deliberate departures (by default tests/fixtures/csl/
// real-style-departures.txt of the source tree the program was built in);
// differences it explains are counted apart and not shown.
//
// Exit status: 0 when every entry and citation is identical or explained and
// the bibliographies are in the same order (but where the departures explain
// a place), or with --at-least P when at least P percent of each style's
// entries, places and citations are, 1 when not, 2 for bad arguments, a list that cannot be read or a
// style that cannot be rendered, 77 when the reference is not installed.
#include "tests/citations/CSLFixtureRunner.h"
#include "tools/csl-compare/CSLCompare.h"
#include "tools/csl-compare/CSLGeneratedItems.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void writeLine(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const QString& message, int status = 2)
{
    std::fputs(("csl-compare: " + message + '\n').toUtf8().constData(), stderr);
    return status;
}

// The styles the processor is held to: the eight it was first measured on
// and two more author-date styles; two more note styles (with their
// "———" substitutes in the bibliography), numeric styles whose entries
// set their number in a margin (second-field), APA in two other default
// locales ("NAME@LOCALE"), and author-date and numeric styles of the
// sciences.
const QStringList defaultStyles = {"apa", "chicago-author-date", "chicago-note-bibliography",
    "modern-language-association", "harvard-cite-them-right", "ieee", "vancouver", "nature",
    "springer-basic-author-date", "elsevier-harvard", "chicago-fullnote-bibliography",
    "turabian-fullnote-bibliography", "american-medical-association", "american-chemical-society", "apa@de-DE",
    "apa@fr-FR", "council-of-science-editors-author-date", "american-physics-society",
    "american-institute-of-physics", "cell"};

// The items' seed. The regression fixtures and the mends they hold were
// drawn from items of another seed (20240917, the generator's default,
// which the benchmark also renders); the comparison runs on items none of
// them was made from, so that it measures the processor rather than what
// was fitted to it.
constexpr quint32 comparisonSeed = 20261229;

// The departures list of the source tree: found from the program's folder
// (inside the build folder) or the current one, upwards.
QString defaultDeparturesPath()
{
    const QString relative = QStringLiteral("tests/fixtures/csl/real-style-departures.txt");
    for (QString folder : {QCoreApplication::applicationDirPath(), QDir::currentPath()}) {
        for (QDir dir(folder);; ) {
            if (QFileInfo::exists(dir.filePath(relative)))
                return dir.filePath(relative);
            if (!dir.cdUp())
                break;
        }
    }
    return {};
}

bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    int count = 300;
    quint32 seed = comparisonSeed;
    QString itemsPath;
    QString writeItemsPath;
    QStringList styles = defaultStyles;
    qsizetype shown = 20;
    QString fixturePath;
    QStringList fixtureIds;
    QString fixtureMode = QStringLiteral("bibliography");
    QString departuresPath;
    double atLeast = 100;
    while (!arguments.isEmpty()) {
        const QString option = arguments.takeFirst();
        if (arguments.isEmpty())
            return fail(QStringLiteral("%1 needs a value").arg(option));
        const QString value = arguments.takeFirst();
        if (option == QLatin1String("--count"))
            count = value.toInt();
        else if (option == QLatin1String("--seed"))
            seed = value.toUInt();
        else if (option == QLatin1String("--items"))
            itemsPath = value;
        else if (option == QLatin1String("--write-items"))
            writeItemsPath = value;
        else if (option == QLatin1String("--styles"))
            styles = value.split(u',', Qt::SkipEmptyParts);
        else if (option == QLatin1String("--show"))
            shown = value.toLongLong();
        else if (option == QLatin1String("--fixture"))
            fixturePath = value;
        else if (option == QLatin1String("--ids"))
            fixtureIds = value.split(u',', Qt::SkipEmptyParts);
        else if (option == QLatin1String("--mode"))
            fixtureMode = value;
        else if (option == QLatin1String("--departures"))
            departuresPath = value;
        else if (option == QLatin1String("--at-least"))
            atLeast = value.toDouble();
        else
            return fail(QStringLiteral("unknown option %1").arg(option));
    }
    if (atLeast <= 0 || atLeast > 100)
        return fail(QStringLiteral("--at-least takes a percentage above 0, at most 100"));
    if (count <= 0 || styles.isEmpty())
        return fail(QStringLiteral("nothing to compare"));
    if (departuresPath.isEmpty())
        departuresPath = defaultDeparturesPath();
    QList<csl::compare::Departure> departures;
    if (!departuresPath.isEmpty()) {
        QFile file(departuresPath);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(departuresPath));
        QString error;
        const auto read = csl::compare::readDepartures(QString::fromUtf8(file.readAll()), &error);
        if (!read)
            return fail(QStringLiteral("%1: %2").arg(departuresPath, error));
        departures = *read;
    }
    if (const std::optional<QString> reason = csl::compare::referenceUnavailable())
        return fail(*reason, 77);

    QJsonArray items;
    if (itemsPath.isEmpty()) {
        items = csl::compare::generatedItems(count, seed);
    } else {
        QFile file(itemsPath);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(itemsPath));
        items = QJsonDocument::fromJson(file.readAll()).array();
    }
    if (!fixtureIds.isEmpty()) {
        const QSet<QString> wanted(fixtureIds.cbegin(), fixtureIds.cend());
        QJsonArray chosen;
        for (const QJsonValue& item : std::as_const(items)) {
            if (wanted.contains(item.toObject().value("id").toVariant().toString()))
                chosen.append(item);
        }
        items = chosen;
    }
    QTemporaryDir folder;
    const QString referenceItems = folder.filePath(QStringLiteral("items.json"));
    if (!writeFile(referenceItems, csl::compare::itemsJSON(items)))
        return fail(QStringLiteral("cannot write %1").arg(referenceItems));
    if (!writeItemsPath.isEmpty()
        && !writeFile(writeItemsPath, QJsonDocument(items).toJson(QJsonDocument::Indented)))
        return fail(QStringLiteral("cannot write %1").arg(writeItemsPath));

    bool identical = true;
    for (const QString& style : std::as_const(styles)) {
        QString stylePath = csl::fixtures::installedStylePath(style);
        // A style in another default locale ("apa@de-DE") is read by both
        // processors from a copy that says so.
        if (!csl::fixtures::styleNameLocale(style).isEmpty()) {
            const std::optional<QString> text = csl::fixtures::installedStyleText(style);
            if (!text)
                return fail(QStringLiteral("cannot read %1").arg(stylePath));
            stylePath = folder.filePath(style + QStringLiteral(".csl"));
            if (!writeFile(stylePath, text->toUtf8()))
                return fail(QStringLiteral("cannot write %1").arg(stylePath));
        }
        QString error;
        const std::optional<csl::compare::ReferenceResult> reference
            = csl::compare::runReference({stylePath, referenceItems}, &error);
        if (!reference)
            return fail(QStringLiteral("%1: the reference failed: %2").arg(style, error));
        if (!fixturePath.isEmpty()) {
            const QString expected = fixtureMode == QLatin1String("citation") ? reference->citations.join(u'\n')
                                                                               : reference->bibliography;
            if (!writeFile(fixturePath,
                    csl::compare::regressionFixture(style, fixtureMode, items, expected).toUtf8()))
                return fail(QStringLiteral("cannot write %1").arg(fixturePath));
            writeLine(QStringLiteral("wrote %1").arg(fixturePath));
            return 0;
        }
        const std::optional<csl::compare::Rendering> ours = csl::compare::renderOurs(stylePath, items, &error);
        if (!ours)
            return fail(QStringLiteral("%1: %2").arg(style, error));
        const csl::compare::StyleComparison comparison
            = csl::compare::compare(style, *ours, *reference, departures);
        csl::compare::report(comparison, shown, writeLine);
        identical = comparison.meets(atLeast) && identical;
    }
    return identical ? 0 : 1;
}
