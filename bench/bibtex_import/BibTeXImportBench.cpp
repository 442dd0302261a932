/*
 * Times the import of a 10,000-entry BibTeX file beside the command-line tool bib2xml. main stops
 * early if xampl.bib is absent; otherwise it gives runImportBenchmarks one callback that writes
 * the generated file into a home folder and another that runs the tool on a path.
 */
#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "bench/ImportBench.h"

#include <QFile>
#include <QRegularExpression>

#include <cstdio>

namespace {

constexpr int entryCount = 10'000;
const QString xamplPath = QStringLiteral("/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib");

// The string definitions of xampl.bib once, then its regular entries in turn,
// each under a key of its own, until there are 10,000. Empty when xampl.bib
// is missing or holds no entry.
QByteArray bibFile()
{
    QFile source(xamplPath);
    if (!source.open(QIODevice::ReadOnly))
        return QByteArray();
    const QString xampl = QString::fromUtf8(source.readAll());
    QString strings;
    QStringList entries;
    // The lookahead splits before each line that begins with @ and leaves the @ in the piece, so
    // an entry's inner lines stay with it. Text ahead of the first @ goes into neither list.
    for (const QString& piece : xampl.split(QRegularExpression(QStringLiteral("\\n(?=@)")))) {
        const QString lower = piece.trimmed().toLower();
        if (lower.startsWith(QStringLiteral("@string")) || lower.startsWith(QStringLiteral("@preamble")))
            strings += piece + u'\n';
        else if (lower.startsWith(u'@') && !lower.startsWith(QStringLiteral("@comment")))
            entries.append(piece.trimmed());
    }
    if (entries.isEmpty())
        return QByteArray();
    static const QRegularExpression key(QStringLiteral("^(@\\w+\\s*\\{\\s*)([^,\\s]+),"));
    QString text = strings;
    for (int index = 0; index < entryCount; ++index) {
        // With 3 entries, index 4 takes entry 1 again and turns its key foo into foo-4. The copy
        // matters, since replace edits in place.
        QString entry = entries.at(index % entries.size());
        text += entry.replace(key, QStringLiteral("\\1\\2-%1,").arg(index)) + QStringLiteral("\n\n");
    }
    return text.toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    if (!QFile::exists(xamplPath)) {
        std::fprintf(stderr, "%s is missing (Debian texlive-base)\n", qPrintable(xamplPath));
        return 1;
    }
    return bench::runImportBenchmarks(
        argc, argv, [](const QDir& home) { return bench::writtenFile(home, QStringLiteral("bench.bib"), bibFile()); },
        {ZRImporterBibTeX::importerIdentifier, entryCount, "Bib2xml", {QStringLiteral("bib2xml")},
            [](const QStringList& tools, const QString& path) { return bench::runTool(tools.first(), {path}); }});
}
