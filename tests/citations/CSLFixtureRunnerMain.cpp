// csl-fixture-runner: runs a folder of CSL processor test-suite fixtures.
//
//   csl-fixture-runner [--verbose] [--expected-failures FILE] FOLDER
//
// Prints one line per fixture and last "N passed, M failed". With a list of
// expected failures the exit status is 1 when a fixture outside the list
// fails or a listed one passes; without, when any fixture fails. Status 2:
// bad arguments, an unreadable list, or no fixture folder.
#include "tests/citations/CSLFixtureRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

void writeLine(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void writeError(const QString& line)
{
    std::fputs(("csl-fixture-runner: " + line + '\n').toUtf8().constData(), stderr);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    bool verbose = false;
    QString listPath;
    QString folder;
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == QLatin1String("--verbose")) {
            verbose = true;
        } else if (argument == QLatin1String("--expected-failures") && !arguments.isEmpty()) {
            listPath = arguments.takeFirst();
        } else if (!argument.startsWith(QLatin1String("--")) && folder.isEmpty()) {
            folder = argument;
        } else {
            writeError(QStringLiteral("usage: csl-fixture-runner [--verbose] [--expected-failures FILE] FOLDER"));
            return 2;
        }
    }
    if (folder.isEmpty()) {
        writeError(QStringLiteral("usage: csl-fixture-runner [--verbose] [--expected-failures FILE] FOLDER"));
        return 2;
    }
    if (!QFileInfo(folder).isDir()) {
        writeError(QStringLiteral("the fixture folder %1 does not exist").arg(QDir::cleanPath(folder)));
        return 2;
    }
    std::optional<QMap<QString, QString>> expected;
    if (!listPath.isEmpty()) {
        QString error;
        expected = csl::fixtures::readExpectedFailures(listPath, &error);
        if (!error.isEmpty()) {
            writeError(error);
            return 2;
        }
    }
    const csl::fixtures::Summary summary = csl::fixtures::runFolder(folder, expected, verbose, writeLine);
    if (expected)
        return summary.unexpectedFailures.isEmpty() && summary.unexpectedPasses.isEmpty() ? 0 : 1;
    return summary.failed == 0 ? 0 : 1;
}
