// The companion as a person starts and calls it, on a private X display
// with a window manager and an XEmbed tray: from the process start to its
// icon embedded in the tray, and from the hot key to its panel mapped, next
// to the plainest Qt program doing only that (bench_quotiva_start_minimal,
// beside this one), started the same way on the same display.

#include "ZRFoundation/citations/companion/ZRQuotivaAppController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "bench/BenchMain.h"
#include "bench/RawInserts.h"
#include "bench/ScratchLibrary.h"
#include "platform/ui/testing/ZRXvfbSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// --- Watching the display

constexpr auto waitLimit = std::chrono::seconds(20);

double secondsSince(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// The bench's own connection to the display: it finds the tray and the
// programs' windows, watches them map, and types through XTest.
class Display11 {
public:
    bool open()
    {
        // Windows come and go while the tree is walked: a window gone
        // meanwhile answers an error, which only means it is not the one.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_display, &event, &error, &major, &minor))
            return false;
        m_pid = XInternAtom(m_display, "_NET_WM_PID", False);
        m_control = XKeysymToKeycode(m_display, XK_Control_L);
        m_m = XKeysymToKeycode(m_display, XK_m);
        return m_control && m_m;
    }

    ~Display11()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    int keycodeOfM() const { return m_m; }

    // The first window below `under` (itself included) named `name`, and
    // owned by `pid` when one is given.
    Window findNamed(Window under, const char* name, long pid = 0)
    {
        char* title = nullptr;
        const bool named = XFetchName(m_display, under, &title) && title && std::strcmp(title, name) == 0;
        if (title)
            XFree(title);
        if (named && (pid == 0 || pidOf(under) == pid))
            return under;
        for (Window child : children(under)) {
            if (const Window found = findNamed(child, name, pid))
                return found;
        }
        return 0;
    }

    Window root() const { return DefaultRootWindow(m_display); }

    // A viewable window of `pid` inside the tray: the icon, embedded.
    bool hasEmbeddedWindow(Window tray, long pid)
    {
        for (Window child : children(tray)) {
            if ((pidOf(child) == pid && viewable(child)) || hasEmbeddedWindow(child, pid))
                return true;
        }
        return false;
    }

    bool viewable(Window window)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
    }

    // Control+M pressed and released.
    void typeHotKey()
    {
        XTestFakeKeyEvent(m_display, m_control, True, CurrentTime);
        XTestFakeKeyEvent(m_display, m_m, True, CurrentTime);
        XTestFakeKeyEvent(m_display, m_m, False, CurrentTime);
        XTestFakeKeyEvent(m_display, m_control, False, CurrentTime);
        XFlush(m_display);
    }

    void watch(Window window) { XSelectInput(m_display, window, StructureNotifyMask); }

    // Waits for `type` (MapNotify, UnmapNotify) of `window`, at most `limit`.
    bool waitFor(Window window, int type, std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == type && event.xany.window == window)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd readable{ConnectionNumber(m_display), POLLIN, 0};
            poll(&readable, 1, int(left.count()));
        }
    }

    // Drops the events read so far.
    void drain()
    {
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
        }
    }

private:
    std::vector<Window> children(Window window)
    {
        Window rootWindow = 0, parent = 0;
        Window* list = nullptr;
        unsigned int count = 0;
        std::vector<Window> found;
        if (XQueryTree(m_display, window, &rootWindow, &parent, &list, &count)) {
            found.assign(list, list + count);
            if (list)
                XFree(list);
        }
        return found;
    }

    long pidOf(Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = 0;
        if (XGetWindowProperty(m_display, window, m_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
                == Success
            && data && items == 1 && format == 32)
            pid = long(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return pid;
    }

    ::Display* m_display = nullptr;
    Atom m_pid = None;
    KeyCode m_control = 0;
    KeyCode m_m = 0;
};

std::optional<Display11> x;
Window tray = 0;
QString companionProgram;
QString errorLog;

// One program under test: the companion or the minimal one, with the name
// of its panel.
struct Program {
    QString path;
    QStringList arguments;
    const char* panelName;
};

Program companion()
{
    return {companionProgram, {}, "Quotiva Search"};
}

Program minimal()
{
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bench_quotiva_start_minimal")),
        {QString::number(x->keycodeOfM())}, "Minimal Panel"};
}

void startProgram(QProcess& process, const Program& program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(errorLog, QIODevice::Append);
    process.start(program.path, program.arguments);
}

// Ends the program and waits until it is gone, with its windows.
void stopProgram(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    x->drain();
}

bool waitUntilEmbedded(const QProcess& process, std::chrono::microseconds step = std::chrono::microseconds(500))
{
    const auto until = std::chrono::steady_clock::now() + waitLimit;
    while (!x->hasEmbeddedWindow(tray, long(process.processId()))) {
        if (std::chrono::steady_clock::now() >= until || process.state() == QProcess::NotRunning)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

void startToEmbedded(benchmark::State& state, const Program& program)
{
    for (auto _ : state) {
        QProcess process;
        const auto started = std::chrono::steady_clock::now();
        startProgram(process, program);
        const bool embedded = waitUntilEmbedded(process);
        state.SetIterationTime(secondsSince(started));
        stopProgram(process);
        if (!embedded) {
            state.SkipWithError("the tray icon did not embed");
            return;
        }
    }
}

// The program started and its icon embedded, its panel shown once (the hot
// key is grabbed once the program is ready, and the panel is made at its
// first showing) and hidden again; its window, or 0.
Window readyPanel(QProcess& process, const Program& program)
{
    startProgram(process, program);
    if (!waitUntilEmbedded(process, std::chrono::milliseconds(5)))
        return 0;
    const long pid = long(process.processId());
    Window panel = 0;
    for (int attempt = 0; attempt < 40 && !panel; ++attempt) {
        x->typeHotKey();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!panel && std::chrono::steady_clock::now() < until) {
            const Window found = x->findNamed(x->root(), program.panelName, pid);
            if (found && x->viewable(found))
                panel = found;
            else
                QThread::msleep(10);
        }
    }
    if (!panel)
        return 0;
    x->watch(panel);
    x->typeHotKey();
    const auto until = std::chrono::steady_clock::now() + waitLimit;
    while (x->viewable(panel)) {
        if (std::chrono::steady_clock::now() >= until)
            return 0;
        QThread::msleep(10);
    }
    x->drain();
    return panel;
}

void hotKeyToMapped(benchmark::State& state, const Program& program)
{
    QProcess process;
    const Window panel = readyPanel(process, program);
    if (!panel) {
        stopProgram(process);
        state.SkipWithError("the panel never showed");
        return;
    }
    for (auto _ : state) {
        // What the last hiding left (fades, the focus going back) settles.
        QThread::msleep(300);
        x->drain();
        const auto started = std::chrono::steady_clock::now();
        x->typeHotKey();
        const bool mapped = x->waitFor(panel, MapNotify, waitLimit);
        state.SetIterationTime(secondsSince(started));
        if (!mapped) {
            state.SkipWithError("the panel did not map");
            break;
        }
        // The panel fades in over 0.2 s before a press hides it again.
        QThread::msleep(400);
        x->typeHotKey();
        if (!x->waitFor(panel, UnmapNotify, waitLimit)) {
            state.SkipWithError("the panel did not hide");
            break;
        }
    }
    stopProgram(process);
}

void BM_Quotiva_StartToTrayIcon(benchmark::State& state)
{
    startToEmbedded(state, companion());
}

void BM_Minimal_StartToTrayIcon(benchmark::State& state)
{
    startToEmbedded(state, minimal());
}

void BM_Quotiva_HotKeyToPanel(benchmark::State& state)
{
    hotKeyToMapped(state, companion());
}

void BM_Minimal_HotKeyToPanel(benchmark::State& state)
{
    hotKeyToMapped(state, minimal());
}

constexpr int repetitions = 5;

BENCHMARK(BM_Quotiva_StartToTrayIcon)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(repetitions)->ReportAggregatesOnly(true)->UseManualTime();
BENCHMARK(BM_Minimal_StartToTrayIcon)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(repetitions)->ReportAggregatesOnly(true)->UseManualTime();
BENCHMARK(BM_Quotiva_HotKeyToPanel)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(repetitions)->ReportAggregatesOnly(true)->UseManualTime();
BENCHMARK(BM_Minimal_HotKeyToPanel)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(repetitions)->ReportAggregatesOnly(true)->UseManualTime();

// Every folder a program derives from HOME and XDG lies in the scratch
// folder: the library, both programs' settings, the runtime folder with the
// companion's one-copy lock.
void pointUserFoldersAtScratch()
{
    const QString home = bench::scratch().path();
    bench::useScratchHome(bench::scratch());
    const std::pair<const char*, const char*> folders[] = {{"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".data"},
        {"XDG_CACHE_HOME", ".cache"}, {"XDG_STATE_HOME", ".state"}, {"XDG_RUNTIME_DIR", ".runtime"},
        {"XDG_DOCUMENTS_DIR", "Documents"}};
    for (const auto& [variable, folder] : folders) {
        const QString path = QDir(home).filePath(QLatin1String(folder));
        QDir().mkpath(path);
        setenv(variable, QFile::encodeName(path).constData(), 1);
    }
    QFile::setPermissions(QDir(home).filePath(QStringLiteral(".runtime")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A library the library manager made, the companion enabled with its
// hot key Control+M, as the host leaves it; the manager writes where it is
// into the host's defaults, which the companion reads. It stays open, as
// the host keeps it.
std::shared_ptr<ZRLibraryManager> manager;

bool makeLibrary()
{
    manager = ZRLibraryManager::create();
    manager->makeDefault();
    manager->setPersistentLibraryStoreCoordinator(ZRLibraryStoreCoordinator::defaultCoordinator());
    const QString shared = QDir(bench::scratch().path()).filePath(QStringLiteral("Documents/Library.tomely3"));
    QDir().mkpath(shared);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
    ZRError error(QStringLiteral("unset"), -1);
    manager->initializeNewLibrary(true, [&](const ZRError& e) { error = e; });
    if (!error.isNull() || !manager->openLibrary()) {
        std::fprintf(stderr, "No library: %s\n", qPrintable(error.debugDescription()));
        return false;
    }
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    bool stored = true;
    for (const QString& key : {ZRQuotivaAppEnabledKey, ZRQuotivaAppShowStatusItemKey, ZRQuotivaAppControlActivatesKey,
             ZRQuotivaAppHotkeyActivatesKey})
        stored = stored && library->setMetadataBoolValue(true, key);
    return stored && library->setMetadataValue(QStringLiteral("262144-46"), ZRQuotivaAppHotkeyKey);
}

QProcess trayer;

bool prepare()
{
    if (!QFileInfo(minimal().path).isExecutable()) {
        std::fprintf(stderr, "%s is not built\n", qPrintable(minimal().path));
        return false;
    }
    if (!QFileInfo(companionProgram).isExecutable()) {
        std::fprintf(stderr, "%s is not built (build the target Quotiva in this build folder, or set TOMELY_BENCH_QUOTIVA)\n",
            qPrintable(companionProgram));
        return false;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        std::fprintf(stderr, "trayer is not installed (scripts/install-deps)\n");
        return false;
    }
    if (!bench::entityModelFound() || !makeLibrary())
        return false;
    x.emplace();
    if (!x->open()) {
        std::fprintf(stderr, "The private display has no XTest or no Control and M keys.\n");
        return false;
    }
    trayer.setStandardOutputFile(QProcess::nullDevice());
    trayer.setStandardErrorFile(QProcess::nullDevice());
    trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                               QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                               QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                                               QStringLiteral("32")});
    const auto until = std::chrono::steady_clock::now() + waitLimit;
    while (!(tray = x->findNamed(x->root(), "panel"))) {
        if (std::chrono::steady_clock::now() >= until) {
            std::fprintf(stderr, "The tray did not show.\n");
            return false;
        }
        QThread::msleep(50);
    }
    std::printf("the programs' error output: %s\n", qPrintable(errorLog));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Both programs talk to the session bus (the tray asks it for a status
    // notifier host first): one of its own when the caller has none.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && qEnvironmentVariableIsEmpty("TOMELY_BENCH_NO_BUS")) {
        setenv("TOMELY_BENCH_NO_BUS", "1", 1);
        std::vector<char*> arguments{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        arguments.insert(arguments.end(), argv, argv + argc);
        arguments.push_back(nullptr);
        execvp("dbus-run-session", arguments.data());
        std::fprintf(stderr, "No session bus and no dbus-run-session to start one.\n");
        return 1;
    }
    pointUserFoldersAtScratch();
    errorLog = QDir(bench::scratch().path()).filePath(QStringLiteral("programs.log"));
    ZRXvfbSession display;
    if (!display.start()) {
        std::fprintf(stderr, "No private display: %s\n", qPrintable(display.reason()));
        return 1;
    }
    QCoreApplication application(argc, argv);
    const QString given = qEnvironmentVariable("TOMELY_BENCH_QUOTIVA");
    companionProgram
        = given.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Quotiva/Quotiva")) : given;
    const int status = bench::runInterleavedBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        const std::string starting = "/iterations:3/repeats:5/manual_time_median";
        const std::string calling = "/iterations:5/repeats:5/manual_time_median";
        reporter.printRatio("BM_Quotiva_StartToTrayIcon" + starting, "BM_Minimal_StartToTrayIcon" + starting,
            " (goal: at most 1.5)");
        reporter.printRatio("BM_Quotiva_HotKeyToPanel" + calling, "BM_Minimal_HotKeyToPanel" + calling, " (goal: at most 1.5)");
        const double hotKey = reporter.time("BM_Quotiva_HotKeyToPanel" + calling);
        if (hotKey > 0)
            std::printf("hot key to the panel mapped: %.1f ms (goal: under 100 ms), minimal program %.1f ms\n", hotKey,
                reporter.time("BM_Minimal_HotKeyToPanel" + calling));
    });
    trayer.kill();
    trayer.waitForFinished(5000);
    x.reset();
    if (manager)
        manager->closeLibrary();
    return status;
}
