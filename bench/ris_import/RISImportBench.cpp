/*
 * Builds 10,000 RIS journal records in memory and passes them to the shared import benchmark
 * runner, with the ZRImporterRIS identifier and a ris2xml command as the peer. One lambda writes
 * the text as bench.ris in the directory it is given, and the other runs the first tool of its
 * list on a path.
 */
#include "ZRFoundation/import/tagged/ZRImporterRIS.h"
#include "bench/ImportBench.h"

namespace {

constexpr int recordCount = 10'000;

// 10,000 journal articles with the fields exporters write.
QByteArray risFile()
{
    const QStringList families{QStringLiteral("Berg"), QStringLiteral("Müller"), QStringLiteral("Nakamura"),
        QStringLiteral("O'Neill"), QStringLiteral("García")};
    const QStringList given{QStringLiteral("Jan"), QStringLiteral("Jürgen"), QStringLiteral("Keiko"),
        QStringLiteral("Siobhán"), QStringLiteral("María")};
    QString text;
    text.reserve(recordCount * 700);
    for (int index = 0; index < recordCount; ++index) {
        text += QStringLiteral("TY  - JOUR\n");
        // The given name moves two steps for each one of the family name, so pairings vary. Record
        // 1 gets "Müller, Jürgen", "Nakamura, Siobhán" and "O'Neill, Jan".
        for (int author = 0; author < 3; ++author)
            text += QStringLiteral("AU  - %1, %2\n")
                        .arg(families[(index + author) % 5], given[(index + 2 * author) % 5]);
        // Each arg() fills every occurrence of the lowest marker left, so the order of the calls
        // must follow the marker numbers. Record 13 gets the year 1963 and the date 1963/02/01,
        // its month padded to two digits.
        text += QStringLiteral("TI  - Place cells and grid signals in record %1 of a changing room\n"
                               "PY  - %2\nDA  - %2/%3/01\nJO  - Journal of Space\nVL  - %4\nIS  - %5\n"
                               "SP  - %6\nEP  - %7\nSN  - 0028-0836\nKW  - hippocampus\nKW  - navigation\n"
                               "AB  - Hippocampal place cells fire in restricted regions of an environment; we\n"
                               "recorded them over several days in record %1.\n"
                               "UR  - https://example.org/%1\nDO  - 10.1000/bench.%1\nER  - \n")
                    .arg(index)
                    .arg(1950 + index % 70)
                    .arg(1 + index % 12, 2, 10, QLatin1Char('0'))
                    .arg(1 + index % 300)
                    .arg(1 + index % 12)
                    .arg(index % 900)
                    .arg(index % 900 + 12);
    }
    return text.toUtf8();
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runImportBenchmarks(
        argc, argv, [](const QDir& home) { return bench::writtenFile(home, QStringLiteral("bench.ris"), risFile()); },
        {ZRImporterRIS::importerIdentifier, recordCount, "Ris2xml", {QStringLiteral("ris2xml")},
            [](const QStringList& tools, const QString& path) { return bench::runTool(tools.first(), {path}); }});
}
