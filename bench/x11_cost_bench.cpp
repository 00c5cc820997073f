// What Inkfold costs its user against a bare Qt window, on a real X11 window (run inside
// tests/native/x11/run-in-x11-session.sh --window-manager, as bench/run-all.sh does):
//   - cold start → writing screen painted, against a bare 1040×650 Qt Widgets window's first
//     paint: pairs of fresh processes, alternating which goes first, with each one's
//     main-thread CPU until then;
//   - idle memory on the writing screen a few seconds after the paint (the release check
//     has run by then), against the bare window, with where it lies (executable, Qt,
//     network and TLS libraries, other libraries, fonts, heap) and the libraries mapped;
//   - CPU per second while one lane streams at about 30 and 300 tokens/s, against a bare
//     QTextEdit of the same size fed the same tokens, in this process.
// Inkfold is the built program (../native/inkfold beside this one) in an application folder
// of its own with the stand-in llama-server and a sparse model file; it says when its
// writing screen is painted through the log category inkfold.startup. The machine is
// shared: only the ratios within one run count.

#include "app/services/AppConfig.h"
#include "app/services/ModelStore.h"
#include "app/services/RuntimeAsset.h"
#include "app/services/Servers.h"
#include "app/support/Json.h"
#include "app/support/Launch.h"
#include "app/ui/InkfoldApp.h"
#include "app/ui/Results.h"
#include "app/ui/SystemAppearance.h"
#include "app/ui/WritingScreen.h"
#include "bench/BenchSupport.h"
#include "tests/fakes/SessionRig.h"
#include "tests/fakes/StandInServer.h"
#include "tests/testkit/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cctype>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace inkfold;
using namespace std::chrono_literals;

namespace {

constexpr QSize kWindow{1040, 650};
constexpr int kStartPairs = 12;
constexpr int kMemoryPairs = 3;
constexpr auto kIdleAfterPaint = 6s;
constexpr auto kStreamFor = 5s;
constexpr int kStreamRounds = 3;
const char kPaintedLine[] = "painted";
const char kInkfoldPaintedLine[] = "the writing screen is painted";

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ---- The bare window (this program started with --bare-window) ----

class BareWindow final : public QWidget
{
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (!_told) {
            _told = true;
            std::printf("%s\n", kPaintedLine);
            std::fflush(stdout);
        }
    }

private:
    bool _told = false;
};

int runBareWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.resize(kWindow);
    window.show();
    return QApplication::exec();
}

// ---- Processes seen from outside ----

// The main thread's CPU time so far, from /proc (clock ticks).
double mainThreadCpuMs(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : line.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // After the name: state is field 3 of the line, utime 14 and stime 15.
    if (fields.size() < 13)
        return 0;
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

struct Memory
{
    double rssMb = 0;
    std::map<std::string, double> partsMb; // by kind
    int libraries = 0;
};

// Where a mapping's resident memory belongs.
std::string kindOf(const std::string &path, const std::string &executable)
{
    auto has = [&](const char *piece) { return path.find(piece) != std::string::npos; };
    if (path.empty() || path == "[heap]" || path.rfind("[anon", 0) == 0)
        return "heap and anonymous";
    if (path == executable)
        return "executable";
    if (has("libssl") || has("libcrypto") || has("tls/libq"))
        return "TLS (libssl, libcrypto, TLS plugin)";
    if (has("krb5") || has("gssapi") || has("libproxy") || has("libk5") || has("libcom_err") || has("libkeyutils"))
        return "network deps (Kerberos, libproxy)";
    if (has("libQt6"))
        return "Qt libraries";
    if (has("/fonts/") || has(".ttf") || has(".ttc") || has(".otf"))
        return "fonts";
    if (has(".so"))
        return "other libraries";
    return "other";
}

Memory memoryOf(qint64 pid)
{
    Memory m;
    const std::string base = "/proc/" + std::to_string(pid);
    char exe[4096] = {};
    const ssize_t n = ::readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
    const std::string executable = n > 0 ? std::string(exe, std::size_t(n)) : std::string();
    std::ifstream smaps(base + "/smaps");
    std::string line, path;
    std::set<std::string> libraries;
    while (std::getline(smaps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
            // "addr-addr perms offset dev inode   path"
            std::size_t pos = 0;
            for (int i = 0; i < 5 && pos != std::string::npos; ++i)
                pos = line.find(' ', pos + 1);
            path.clear();
            if (pos != std::string::npos) {
                const std::size_t start = line.find_first_not_of(' ', pos);
                if (start != std::string::npos)
                    path = line.substr(start);
            }
            if (path.find(".so") != std::string::npos)
                libraries.insert(path);
        } else if (line.rfind("Rss:", 0) == 0) {
            const double kb = std::stod(line.substr(4));
            m.rssMb += kb / 1024.0;
            m.partsMb[kindOf(path, executable)] += kb / 1024.0;
        }
    }
    m.libraries = int(libraries.size());
    return m;
}

// An application folder for the program, as its first start leaves it.
class ProgramHome
{
public:
    ProgramHome()
    {
        AppConfig config = AppConfig::defaults(app());
        config.llamaServer = test::fakeServerProgram();
        test::writePlain(app() + "/config.json", dumpIndented(config.toJson()));
        const test::EnvGuard store("INKFOLD_MODEL_HOME", models());
        const ModelStore release = ModelStore::release();
        if (const RuntimeAsset *asset = catalogueEntry(release.catalogue(), requiredModelTags().value(0))) {
            const QString file = release.assetFile(*asset);
            QDir().mkpath(QFileInfo(file).path());
            QFile model(file);
            if (model.open(QIODevice::WriteOnly))
                model.resize(asset->bytes);
        }
    }

    QString app() const { return _dir.filePath(QStringLiteral("app")); }
    QString models() const { return _dir.filePath(QStringLiteral("models")); }
    QString record() const { return _dir.filePath(QStringLiteral("server-record.jsonl")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("INKFOLD_HOME", app());
        environment.insert("INKFOLD_MODEL_HOME", models());
        environment.insert("XDG_CONFIG_HOME", _dir.filePath("config"));
        environment.insert("XDG_DATA_HOME", _dir.filePath("data"));
        environment.insert("QT_LOGGING_RULES", "inkfold.startup.info=true");
        environment.insert("FAKE_LLAMA_RECORD", record());
        return environment;
    }

    // Ends every stand-in server a program left.
    void stopServers() const
    {
        QFile file(record());
        if (!file.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value("event").toString() == QLatin1String("start"))
                ::kill(pid_t(object.value("pid").toInteger()), SIGKILL);
        }
    }

private:
    QTemporaryDir _dir;
};

struct Start
{
    double paintedMs = 0;
    double mainCpuMs = 0;
    std::optional<Memory> idle;
};

// Starts a program, waits for its line saying the first screen is painted, optionally
// waits idle and reads its memory, then ends it.
std::optional<Start> startOnce(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                               const QByteArray &paintedLine, bool measureMemory, bool terminate)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return std::nullopt;
    Start start;
    bool painted = false;
    while (!painted && process.state() == QProcess::Running && clock.elapsed() < 120000) {
        process.waitForReadyRead(20);
        output += process.readAll();
        painted = output.contains(paintedLine);
    }
    if (painted) {
        start.paintedMs = double(clock.nsecsElapsed()) / 1e6;
        start.mainCpuMs = mainThreadCpuMs(process.processId());
        if (measureMemory) {
            // Its output is read meanwhile, so that it never waits on a full pipe.
            QElapsedTimer idle;
            idle.start();
            while (idle.elapsed() < std::chrono::milliseconds(kIdleAfterPaint).count()) {
                process.waitForReadyRead(100);
                output += process.readAll();
            }
            start.idle = memoryOf(process.processId());
        }
    } else {
        std::fprintf(stderr, "%s did not paint:\n%s\n", qPrintable(program), output.constData());
    }
    if (terminate)
        process.terminate();
    else
        process.kill();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    if (!painted)
        return std::nullopt;
    return start;
}

void printMemory(const char *name, const std::vector<Memory> &runs)
{
    std::vector<double> rss;
    std::vector<double> libraries;
    std::map<std::string, std::vector<double>> parts;
    for (const Memory &m : runs) {
        rss.push_back(m.rssMb);
        libraries.push_back(m.libraries);
        for (const auto &[kind, mb] : m.partsMb)
            parts[kind].push_back(mb);
    }
    std::printf("  %-16s idle RSS %6.1f MB, %2.0f shared libraries\n", name, median(rss), median(libraries));
    for (const auto &[kind, values] : parts)
        std::printf("      %-40s %6.1f MB\n", kind.c_str(), median(values));
}

int startAndMemory(const QString &self)
{
    const QString inkfold = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../native/inkfold"));
    if (!QFileInfo(inkfold).isExecutable()) {
        std::fprintf(stderr, "no program at %s\n", qPrintable(inkfold));
        return 1;
    }
    // The stand-in llama-server lies in the build folder's tests.
    qputenv("INKFOLD_TEST_BINARY_DIR", QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalFilePath().toUtf8());
    ProgramHome home;
    const QProcessEnvironment bareEnv = QProcessEnvironment::systemEnvironment();
    auto ours = [&](bool memory) {
        auto s = startOnce(inkfold, {}, home.environment(), kInkfoldPaintedLine, memory, true);
        home.stopServers();
        return s;
    };
    auto bare = [&](bool memory) {
        return startOnce(self, {QStringLiteral("--bare-window")}, bareEnv, kPaintedLine, memory, false);
    };
    // The first start of each writes what a first start writes and warms the file cache.
    if (!ours(false) || !bare(false))
        return 1;

    std::vector<double> ourPaint, barePaint, ratios, ourCpu, bareCpu;
    for (int pair = 0; pair < kStartPairs; ++pair) {
        std::optional<Start> a, b;
        if (pair % 2 == 0) {
            a = ours(false);
            b = bare(false);
        } else {
            b = bare(false);
            a = ours(false);
        }
        if (!a || !b)
            return 1;
        ourPaint.push_back(a->paintedMs);
        barePaint.push_back(b->paintedMs);
        ratios.push_back(a->paintedMs / b->paintedMs);
        ourCpu.push_back(a->mainCpuMs);
        bareCpu.push_back(b->mainCpuMs);
    }
    std::printf("cold start -> first screen painted, %d pairs alternating (median)\n", kStartPairs);
    std::printf("  %-16s %8.1f ms, main thread CPU %6.1f ms\n", "writing screen", median(ourPaint), median(ourCpu));
    std::printf("  %-16s %8.1f ms, main thread CPU %6.1f ms\n", "bare window", median(barePaint), median(bareCpu));
    std::printf("  ratio %.2f (median of the pairs' ratios; min %.2f, max %.2f); goal 1.5\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));

    std::vector<Memory> ourMemory, bareMemory;
    for (int pair = 0; pair < kMemoryPairs; ++pair) {
        const auto a = ours(true);
        const auto b = bare(true);
        if (!a || !b)
            return 1;
        ourMemory.push_back(*a->idle);
        bareMemory.push_back(*b->idle);
    }
    std::printf("idle memory %lld s after the paint, %d pairs (median)\n",
                static_cast<long long>(std::chrono::seconds(kIdleAfterPaint).count()), kMemoryPairs);
    printMemory("writing screen", ourMemory);
    printMemory("bare window", bareMemory);
    std::vector<double> memoryRatios;
    for (int i = 0; i < kMemoryPairs; ++i)
        memoryRatios.push_back(ourMemory[std::size_t(i)].rssMb / bareMemory[std::size_t(i)].rssMb);
    std::printf("  ratio %.2f; goal 1.7 (stretch 1.6)\n", median(memoryRatios));
    return 0;
}

// ---- Streaming, in this process ----

double cpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

QString tokenAt(int i)
{
    static const char *const words[] = {"The ",  "meeting ", "moves ", "to ",     "회의는 ", "내일 ",
                                        "오후 ", "세 ",      "시로 ",  "옮겨요. ", "Please ", "bring "};
    if (i % 64 == 63)
        return QStringLiteral("\n\n");
    return QString::fromUtf8(words[i % std::size(words)]);
}

void spin(const std::function<bool()> &done, std::chrono::milliseconds limit = 10s)
{
    const auto until = bench::Clock::now() + limit;
    while (!done() && bench::Clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void showExposed(QWidget &window)
{
    window.resize(kWindow);
    window.show();
    spin([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    // What showing asked for is painted before the measure starts.
    const auto until = bench::Clock::now() + 300ms;
    while (bench::Clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Feeds tokens at `rate` per second for kStreamFor; returns the process's CPU per second.
double cpuPerSecondWhileFeeding(int rate, const std::function<void(const QString &)> &deliver)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(std::max(1, 1000 / rate));
    const auto start = bench::Clock::now();
    const double cpuStart = cpuSeconds();
    int sent = 0;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        const auto elapsed = bench::Clock::now() - start;
        const int due = int(bench::seconds(elapsed) * rate);
        for (; sent < due; ++sent)
            deliver(tokenAt(sent));
        if (elapsed >= kStreamFor)
            loop.quit();
    });
    timer.start();
    loop.exec();
    const double wall = bench::seconds(bench::Clock::now() - start);
    return (cpuSeconds() - cpuStart) * 1000.0 / wall;
}

double writingScreenStream(int rate)
{
    test::SessionRig rig;
    rig.config->lanes.clear();
    rig.config->lanes.push_back(test::localLane(QStringLiteral("lane0"), 59000));
    Session &session = rig.make();
    Servers servers(rig.config, rig.dir.path() + QStringLiteral("/logs"));
    servers.setStatus(rig.config->lanes.front().modelTag(), laneStatus(ServerState::ready));
    Completion<std::optional<ReleaseUpdate>> check;
    check.complete(std::nullopt);
    SystemAppearance desktop{Brightness::Light};
    auto app = std::make_unique<InkfoldApp>(session, &servers, [] {}, check, InkfoldAppOptions{0ms, &desktop, {}});
    showExposed(*app);
    app->writingScreen()->input()->setText(QStringLiteral("회의를 내일 오후 세 시로 옮겨 주세요. Bring the draft."));
    launch(QStringLiteral("bench: run"), session.run());
    const QString tag = rig.config->lanes.front().modelTag();
    spin([&] { return rig.engines.count(tag) == 1; });
    const test::CallPtr call = rig.engines.last(tag);
    spin([&] { return app->writingScreen()->results()->cards().size() == 1; });
    const double cpu = cpuPerSecondWhileFeeding(rate, [&](const QString &token) { call->piece(token); });
    call->finish(QStringLiteral("done"));
    spin([&] { return !session.isRunning(); }, 5s);
    app.reset();
    return cpu;
}

double bareTextStream(int rate)
{
    QTextEdit view;
    view.setReadOnly(true);
    QFont font = view.font();
    font.setPointSizeF(16);
    view.setFont(font);
    showExposed(view);
    return cpuPerSecondWhileFeeding(rate, [&](const QString &token) {
        view.moveCursor(QTextCursor::End);
        view.insertPlainText(token);
    });
}

void streaming()
{
    std::printf("streaming one lane, CPU per second of streaming, %d rounds of %lld s alternating (median)\n",
                kStreamRounds, static_cast<long long>(std::chrono::seconds(kStreamFor).count()));
    for (const int rate : {30, 300}) {
        std::vector<double> ours, bare, ratios;
        for (int round = 0; round < kStreamRounds; ++round) {
            double a = 0, b = 0;
            if (round % 2 == 0) {
                a = writingScreenStream(rate);
                b = bareTextStream(rate);
            } else {
                b = bareTextStream(rate);
                a = writingScreenStream(rate);
            }
            ours.push_back(a);
            bare.push_back(b);
            ratios.push_back(a / b);
        }
        std::printf("  %4d tokens/s: writing screen %6.1f ms/s, bare QTextEdit %6.1f ms/s, ratio %.2f; goal 1.0\n", rate,
                    median(ours), median(bare), median(ratios));
    }
}

QByteArray loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll() : QByteArray("unknown\n");
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1 && QByteArray(argv[1]) == "--bare-window")
        return runBareWindow(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no X display: run inside tests/native/x11/run-in-x11-session.sh --window-manager\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    std::printf("load average at the start: %s", loadAverage().constData());
    const int status = startAndMemory(QCoreApplication::applicationFilePath());
    streaming();
    std::printf("load average at the end: %s", loadAverage().constData());
    return status;
}
