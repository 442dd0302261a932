// Building an Open With menu against the desktop's own look-up of the same
// applications, and the token field's query round trip against the
// tokenizer it starts with.

#include "bench/BenchMain.h"

#include "ZRFoundation/controls/menus/ZROpenWithMenuManager.h"
#include "ZRFoundation/controls/search/ZRDSearchTokenTextField.h"
#include "ZRFoundation/search/query/ZRQueryParser.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int roundTrips = 10000;

QTemporaryDir& machine()
{
    static QTemporaryDir folder;
    return folder;
}

QString samplePDF()
{
    return machine().filePath(QStringLiteral("sample.pdf"));
}

// 200 entries, every fifth opening PDFs, the cache made by
// update-desktop-database, one default; the environment points at them only.
bool writeMachine()
{
    if (!machine().isValid())
        return false;
    const QString data = machine().filePath(QStringLiteral("share"));
    const QString applications = data + QStringLiteral("/applications");
    QDir().mkpath(applications);
    QDir().mkpath(machine().filePath(QStringLiteral("config")));
    QDir().mkpath(machine().filePath(QStringLiteral("home-data")));
    // XDG_DATA_DIRS is about to name only this share folder, so the system's MIME database has to
    // be reachable from inside it for file types to be told apart.
    QFile::link(QStringLiteral("/usr/share/mime"), data + QStringLiteral("/mime"));
    for (int index = 0; index < 200; ++index) {
        QFile file(applications + QStringLiteral("/org.example.Tool%1.desktop").arg(index, 3, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QString types = QStringLiteral("application/x-tool-%1;").arg(index);
        // Indices 0, 5, 10 up to 195 match, which makes 40 of the 200 entries open PDFs; the menu
        // check below counts on that number.
        if (index % 5 == 0)
            types += QStringLiteral("application/pdf;");
        // arg() replaces only the numbered markers, so %1 and %2 are filled in and the %f that
        // Exec needs stays as it is.
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Tool %1\nExec=/usr/bin/true %f\nMimeType=%2\n")
                       .arg(index)
                       .arg(types)
                       .toUtf8());
    }
    QFile list(machine().filePath(QStringLiteral("config/mimeapps.list")));
    if (!list.open(QIODevice::WriteOnly))
        return false;
    // The default has to be one of the PDF entries: 120 is a multiple of five, so Tool120 lists
    // application/pdf.
    list.write("[Default Applications]\napplication/pdf=org.example.Tool120.desktop\n");
    list.close();
    QFile pdf(samplePDF());
    if (!pdf.open(QIODevice::WriteOnly))
        return false;
    pdf.write("%PDF-1.4\n%%EOF\n");
    pdf.close();
    // These are set before update-desktop-database and gio start, because child processes inherit
    // them. The no-config folder is never created, so it adds no settings.
    qputenv("XDG_DATA_DIRS", data.toUtf8());
    qputenv("XDG_DATA_HOME", machine().filePath(QStringLiteral("home-data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", machine().filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", machine().filePath(QStringLiteral("no-config")).toUtf8());
    // With a desktop named, look-ups would also try that desktop's own mimeapps list ahead of the
    // plain one.
    qunsetenv("XDG_CURRENT_DESKTOP");
    QProcess::execute(QStringLiteral("update-desktop-database"), {applications});
    // The tool's exit status is not looked at; the cache file being there is what counts as
    // success.
    return QFile::exists(applications + QStringLiteral("/mimeinfo.cache"));
}

void BM_OpenWithMenu(benchmark::State& state)
{
    ZROpenWithMenuManager manager(std::chrono::milliseconds(-1));
    for (auto _ : state) {
        std::unique_ptr<QMenu> menu(manager.openWithMenuForFileAtPath(samplePDF()));
        // 40 applications list PDF and one more action is expected, so a change to the entry count
        // or to the every-fifth rule has to be matched here.
        if (!menu || menu->actions().size() != 41)
            state.SkipWithError("the menu lacks applications");
        benchmark::DoNotOptimize(menu.get());
    }
}
BENCHMARK(BM_OpenWithMenu)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly();

void BM_GioMime(benchmark::State& state)
{
    for (auto _ : state) {
        // Each iteration covers a whole process: its start, the wait for its end and the reading
        // of its output.
        QProcess gio;
        gio.start(QStringLiteral("gio"), {QStringLiteral("mime"), QStringLiteral("application/pdf")});
        gio.waitForFinished();
        const QByteArray listed = gio.readAllStandardOutput();
        if (!listed.contains("org.example.Tool120.desktop"))
            state.SkipWithError("gio found no applications");
        benchmark::DoNotOptimize(listed);
    }
}
BENCHMARK(BM_GioMime)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly();

// A page that keeps the pairs it is given and answers them back.
class LoopbackPage : public TokenPage {
public:
    QWidget* view() override { return &m_view; }
    void load() override {}
    QString evaluateScript(const QString& script) override
    {
        // The prefix is 22 characters long, and 23 also takes off the closing bracket: a
        // 25-character call with [] as its argument keeps mid(22, 2), which is [].
        if (script.startsWith(QLatin1String("replaceFieldWithArray(")))
            m_pairs = script.mid(22, script.size() - 23);
        return script == QLatin1String("queryJSON();") ? m_pairs : QString();
    }
    // loaded() calls the policy kept here, so the field has to have set it before loaded() runs.
    void setNavigationPolicy(NavigationPolicy policy) override { m_policy = std::move(policy); }
    QRect scrollRectToVisible(const QRect& rect) override { return rect; }
    void loaded() { m_policy(QStringLiteral("tokenfieldaction://didLoad")); }

private:
    QWidget m_view;
    QString m_pairs;
    NavigationPolicy m_policy;
};

// Built once and shared by both benchmarks, so they work on the same strings. The index picks a
// shape and ends the query: 9 takes the second shape and gives "au:john smith OR yr:2001 w9",
// which keeps all 10000 queries different.
const QStringList& queries()
{
    static const QStringList list = [] {
        const char* const shapes[] = {"ti:cancer AND smith", "au:john smith OR yr:2001", "(kw:graphene OR kw:carbon) NOT review",
            "doi:10.1000/xyz123", "\"deep learning\" so:nature", "lau:jones 1999", "protein folding", "a OR b OR c OR d"};
        QStringList made;
        for (int index = 0; index < roundTrips; ++index)
            made.append(QString::fromUtf8(shapes[index % 8]) + QStringLiteral(" w%1").arg(index));
        return made;
    }();
    return list;
}

void BM_TokenFieldRoundTrip(benchmark::State& state)
{
    auto page = std::make_unique<LoopbackPage>();
    // The plain pointer is taken first, because moving the page into the field leaves the
    // unique_ptr null.
    LoopbackPage* loopback = page.get();
    ZRDSearchTokenTextField field(nullptr, std::move(page));
    loopback->loaded();
    for (auto _ : state) {
        for (const QString& query : queries()) {
            field.setQuery(query);
            benchmark::DoNotOptimize(field.query());
        }
    }
}
BENCHMARK(BM_TokenFieldRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly();

void BM_TokenizerAlone(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& query : queries())
            benchmark::DoNotOptimize(ZRQueryParser().tokenizeQueryString(query));
    }
}
BENCHMARK(BM_TokenizerAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv)
{
    // QApplication picks its platform plugin when it is constructed, so the fallback has to be set
    // before it; a value from outside wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return bench::runInterleavedBenchmarks(argc, argv, writeMachine, [](const RatioReporter& reporter) {
        // The names repeat the iteration and repetition counts from the registrations, so changing
        // either there means changing it here.
        reporter.printRatio("BM_OpenWithMenu/iterations:20/repeats:5_median", "BM_GioMime/iterations:20/repeats:5_median",
            " (goal: at most 1)");
        reporter.printRatio("BM_TokenFieldRoundTrip/iterations:3/repeats:5_median",
            "BM_TokenizerAlone/iterations:3/repeats:5_median", " (goal: at most 1.5)");
    });
}
