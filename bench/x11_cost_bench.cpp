// What Inkfold costs its user against the plainest Qt program doing the same visible work
// (bare_qt_reference, beside this program: it links Qt Widgets only), on a real X11 window
// (run inside tests/native/x11/run-in-x11-session.sh --window-manager, as bench/run-all.sh
// does). Both sides run alternately in the same run, pinned to the same CPUs, the first
// round of each measure dropped:
//   - cold start → writing screen painted, against the bare window's first paint (both: the
//     first paint event of the screen), with each one's main-thread CPU until then;
//   - idle memory on the writing screen a few seconds after the paint (the release check
//     has run by then), against the bare window, with where it lies and the libraries mapped;
//   - CPU per second while one lane streams at about 30 and 300 tokens/s into an answer
//     already 1,000, 10,000 and 50,000 characters long, against a QPlainTextEdit holding as
//     much, fed the same tokens;
//   - a paste of 10,000 and 100,000 characters into the input: time until it is in and
//     painted, CPU in the 3 s after, and a typed key's echo, against a QPlainTextEdit.
// Inkfold's start and memory are the built program (../native/inkfold) in an application
// folder of its own with the stand-in llama-server and a sparse model file; its streaming
// and paste run on its writing screen in this process. The machine is shared: only the
// ratios within one run count.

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
#include "app/ui/widgets/ComposingTextEdit.h"
#include "bench/BenchSupport.h"
#include "bench/CostProbe.h"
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
#include <QTextDocument>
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
#include <sched.h>
#include <unistd.h>
#include <vector>

using namespace inkfold;
using namespace std::chrono_literals;
using namespace inkfold::bench::probe;

namespace {

constexpr int kStartPairs = 12;
constexpr int kMemoryPairs = 3;
constexpr auto kIdleAfterPaint = 6s;
constexpr double kStreamSeconds = 3;
constexpr int kRounds = 4; // the first of each measure is dropped
constexpr int kRates[] = {30, 300};
constexpr int kLengths[] = {1000, 10000, 50000};
constexpr int kPastes[] = {10000, 100000};
const char kInkfoldPaintedLine[] = "the writing screen is painted";

QString bareProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("bare_qt_reference"));
}

// Runs the bare program with `arguments` and returns the numbers on its line that starts
// with `key`.
std::vector<double> bareFigures(const QStringList &arguments, const QByteArray &key)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(bareProgram(), arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(10000);
        return {};
    }
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (!line.startsWith(key + ' '))
            continue;
        std::vector<double> values;
        for (const QByteArray &part : line.mid(key.size() + 1).split(' '))
            values.push_back(part.toDouble());
        return values;
    }
    return {};
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

int startAndMemory()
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
        return startOnce(bareProgram(), {QStringLiteral("--window")}, bareEnv, kPaintedLine, memory, false);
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
    std::printf("cold start -> first screen painted, %d pairs alternating after one dropped (median)\n", kStartPairs);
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

// ---- Streaming and pasting on the writing screen, in this process ----

void showExposed(QWidget &window)
{
    window.resize(kWindow);
    window.show();
    spin([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    // What showing asked for is painted before the measure starts.
    runFor(300ms);
}

// The writing screen of one local lane, shown.
struct Screen
{
    Screen()
    {
        rig.config->lanes.clear();
        rig.config->lanes.push_back(test::localLane(QStringLiteral("lane0"), 59000));
        Session &made = rig.make();
        session = &made;
        servers = std::make_unique<Servers>(rig.config, rig.dir.path() + QStringLiteral("/logs"));
        servers->setStatus(rig.config->lanes.front().modelTag(), laneStatus(ServerState::ready));
        check.complete(std::nullopt);
        app = std::make_unique<InkfoldApp>(*session, servers.get(), [] {}, check,
                                           InkfoldAppOptions{0ms, &desktop, {}});
        showExposed(*app);
    }
    ~Screen()
    {
        app.reset();
        servers.reset();
    }

    test::SessionRig rig;
    Session *session = nullptr;
    std::unique_ptr<Servers> servers;
    Completion<std::optional<ReleaseUpdate>> check;
    SystemAppearance desktop{Brightness::Light};
    std::unique_ptr<InkfoldApp> app;
};

double writingScreenStream(int rate, int length)
{
    Screen screen;
    screen.app->writingScreen()->input()->setText(QStringLiteral("회의를 내일 오후 세 시로 옮겨 주세요. Bring the draft."));
    launch(QStringLiteral("bench: run"), screen.session->run());
    const QString tag = screen.rig.config->lanes.front().modelTag();
    spin([&] { return screen.rig.engines.count(tag) == 1; });
    const test::CallPtr call = screen.rig.engines.last(tag);
    spin([&] { return screen.app->writingScreen()->results()->cards().size() == 1; });
    int used = 0;
    call->piece(answerOf(length, &used));
    runFor(300ms);
    const double cpu = cpuPerSecondWhileFeeding(rate, used, kStreamSeconds, [&](const QString &token) { call->piece(token); });
    call->finish(QStringLiteral("done"));
    spin([&] { return !screen.session->isRunning(); }, 5s);
    return cpu;
}

double bareStream(int rate, int length)
{
    const auto figures = bareFigures({QStringLiteral("--stream"), QString::number(rate), QString::number(length),
                                      QString::number(kStreamSeconds)},
                                     "cpu");
    return figures.empty() ? 0 : figures[0];
}

PasteFigures writingScreenPaste(int length)
{
    Screen screen;
    ComposingTextEdit *input = screen.app->writingScreen()->input();
    screen.app->activateWindow();
    input->setFocus();
    spin([&] { return input->hasFocus(); });
    return measurePaste(input, input->viewport(), [&] { return input->document()->characterCount() - 1; },
                        pasteText(length));
}

PasteFigures barePaste(int length)
{
    const auto figures = bareFigures({QStringLiteral("--paste"), QString::number(length)}, "paste");
    if (figures.size() < 3)
        return {};
    return {figures[0], figures[1], figures[2]};
}

// Runs `ours` and `bare` kRounds times, alternating which goes first, and drops the first
// round; returns both sides' values of the rounds kept.
template<typename T>
std::pair<std::vector<T>, std::vector<T>> alternate(const std::function<T()> &ours, const std::function<T()> &bare)
{
    std::vector<T> a, b;
    for (int round = 0; round < kRounds; ++round) {
        T x{}, y{};
        if (round % 2 == 0) {
            x = ours();
            y = bare();
        } else {
            y = bare();
            x = ours();
        }
        if (round == 0)
            continue;
        a.push_back(x);
        b.push_back(y);
    }
    return {a, b};
}

void streaming()
{
    std::printf("streaming one lane, CPU ms per second of %.0f s streaming, %d rounds alternating, the first dropped "
                "(median of the rest)\n",
                kStreamSeconds, kRounds);
    for (const int rate : kRates) {
        for (const int length : kLengths) {
            const auto [ours, bare] = alternate<double>([&] { return writingScreenStream(rate, length); },
                                                        [&] { return bareStream(rate, length); });
            std::vector<double> ratios;
            for (std::size_t i = 0; i < ours.size(); ++i)
                ratios.push_back(bare[i] > 0 ? ours[i] / bare[i] : 0);
            std::printf("  %4d tokens/s, answer %6d chars: writing screen %6.1f ms/s, bare QPlainTextEdit %6.1f ms/s, "
                        "ratio %.2f; goal 1.0\n",
                        rate, length, median(ours), median(bare), median(ratios));
        }
    }
}

void pasting()
{
    std::printf("a long paste into the input, then a typed key, %d rounds alternating, the first dropped (median)\n",
                kRounds);
    for (const int length : kPastes) {
        const auto [ours, bare] = alternate<PasteFigures>([&] { return writingScreenPaste(length); },
                                                          [&] { return barePaste(length); });
        auto field = [](const std::vector<PasteFigures> &v, double PasteFigures::*member) {
            std::vector<double> out;
            for (const PasteFigures &f : v)
                out.push_back(f.*member);
            return median(out);
        };
        std::vector<double> echoRatios;
        for (std::size_t i = 0; i < ours.size(); ++i)
            echoRatios.push_back(bare[i].echoMs > 0 ? ours[i].echoMs / bare[i].echoMs : 0);
        std::printf("  %6d chars: writing screen in %7.1f ms, CPU after %6.1f ms, echo %6.1f ms\n", length,
                    field(ours, &PasteFigures::acceptMs), field(ours, &PasteFigures::cpuAfterMs),
                    field(ours, &PasteFigures::echoMs));
        std::printf("  %6d chars: QPlainTextEdit in %7.1f ms, CPU after %6.1f ms, echo %6.1f ms\n", length,
                    field(bare, &PasteFigures::acceptMs), field(bare, &PasteFigures::cpuAfterMs),
                    field(bare, &PasteFigures::echoMs));
        std::printf("  %6d chars: echo ratio %.2f (median of the rounds' ratios); goal 1.2\n", length,
                    median(echoRatios));
    }
}

// Both sides on the same CPUs: this program, the processes it starts and the bare
// program inherit the set (INKFOLD_BENCH_CPUS, "2,3" unless set).
void pin()
{
    const QByteArray wanted = qEnvironmentVariableIsSet("INKFOLD_BENCH_CPUS") ? qgetenv("INKFOLD_BENCH_CPUS")
                                                                             : QByteArray("2,3");
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const QByteArray &cpu : wanted.split(','))
        CPU_SET(cpu.toInt(), &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0)
        std::perror("sched_setaffinity");
    std::printf("pinned to CPUs %s\n", wanted.constData());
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
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no X display: run inside tests/native/x11/run-in-x11-session.sh --window-manager\n");
        return 1;
    }
    pin(); // before Qt starts its threads, which inherit the set
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (!QFileInfo(bareProgram()).isExecutable()) {
        std::fprintf(stderr, "no reference program at %s\n", qPrintable(bareProgram()));
        return 1;
    }
    const QStringList only = QCoreApplication::arguments().mid(1);
    auto wanted = [&](const char *part) { return only.isEmpty() || only.contains(QLatin1String(part)); };
    std::printf("load average at the start: %s", loadAverage().constData());
    int status = 0;
    if (wanted("start"))
        status = startAndMemory();
    if (wanted("stream"))
        streaming();
    if (wanted("paste"))
        pasting();
    std::printf("load average at the end: %s", loadAverage().constData());
    return status;
}
