// Reading a manuscript's RTF: the plain text, where each character came from
// and its format, against unrtf's plain text of the same file.
#include "bench/BenchMain.h"

#include "ZRFoundation/manuscripts/rtf/ZRRTFText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

// 5 << 20 is 5,242,880 bytes. prepare() divides it by three, so it gathers at least 1,747,626
// bytes of plain text.
constexpr qint64 targetSize = qint64(5) << 20;

// Made on the first call and removed with its contents when the static is destroyed at exit, so
// the RTF lasts through both benchmarks.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// soffice names its output after the source file, so this must keep the base name of the
// Licences.txt that prepare() writes.
QString rtfPath()
{
    return folder().filePath(QStringLiteral("Licences.rtf"));
}

// The licence texts, again and again, until LibreOffice's RTF of them is
// about 5 MB (its RTF of these texts is about three times the text).
bool prepare()
{
    if (!folder().isValid())
        return false;
    QByteArray text;
    const QDir licences(QStringLiteral("/usr/share/common-licenses"));
    const QStringList names{QStringLiteral("Apache-2.0"), QStringLiteral("GPL-3"), QStringLiteral("MPL-2.0"),
        QStringLiteral("Artistic"), QStringLiteral("BSD")};
    // The size is tested between rounds of the five files, so the text ends on a whole licence and
    // may pass the target by up to one round.
    while (text.size() < targetSize / 3) {
        for (const QString& name : names) {
            QFile file(licences.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            text += file.readAll();
        }
    }
    const QString source = folder().filePath(QStringLiteral("Licences.txt"));
    QFile out(source);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
        return false;
    // Closing flushes QFile's buffer; without it soffice could read a text cut short.
    out.close();
    // A profile of its own keeps this run apart from a LibreOffice already open on the user's
    // profile, which could otherwise take over the command.
    const QString profile = QUrl::fromLocalFile(folder().filePath(QStringLiteral("profile"))).toString();
    QProcess office;
    office.setStandardInputFile(QProcess::nullDevice());
    office.start(QStringLiteral("soffice"), {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                                                QStringLiteral("--convert-to"), QStringLiteral("rtf"),
                                                QStringLiteral("--outdir"), folder().path(), source});
    // waitForFinished is also false when soffice cannot be started or runs past ten minutes. The
    // file is looked for as well, because an exit code of 0 does not prove that it was written.
    if (!office.waitForFinished(600000) || office.exitCode() != 0 || !QFileInfo::exists(rtfPath())) {
        std::fprintf(stderr, "LibreOffice did not write %s\n", qPrintable(rtfPath()));
        return false;
    }
    std::printf("RTF of %.1f MB\n", double(QFileInfo(rtfPath()).size()) / (1 << 20));
    return true;
}

void BM_ReadRTF(benchmark::State& state)
{
    qsizetype characters = 0;
    for (auto _ : state) {
        ZRError error;
        const auto text = ZRRTFText::fromFile(rtfPath(), &error);
        if (!text) {
            state.SkipWithError(error.debugDescription().toStdString().c_str());
            return;
        }
        characters = text->string().size();
        // The map and the formats are what a manuscript reader uses.
        benchmark::DoNotOptimize(text->sourceSpanAtOffset(characters / 2));
        benchmark::DoNotOptimize(text->formatRuns().size());
    }
    state.counters["characters"] = double(characters);
}
// The five iterations and the real time become part of the reported name, which main() has to
// repeat to the letter.
BENCHMARK(BM_ReadRTF)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Unrtf(benchmark::State& state)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        // A new process in each iteration, so unrtf's start-up counts in its time.
        QProcess unrtf;
        unrtf.setStandardInputFile(QProcess::nullDevice());
        unrtf.start(QStringLiteral("unrtf"), {QStringLiteral("--text"), rtfPath()});
        if (!unrtf.waitForFinished(600000) || unrtf.exitCode() != 0) {
            state.SkipWithError("unrtf failed");
            return;
        }
        bytes = unrtf.readAllStandardOutput().size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_Unrtf)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_ReadRTF/iterations:5/real_time", "BM_Unrtf/iterations:5/real_time",
            " (goal: below 1, faster than unrtf)");
    });
}
