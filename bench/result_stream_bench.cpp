// Streamed answers on the writing screen: our CPU time per token (the whole process, the
// card's spinner among it), repaints per second of each result card's text field, and how long
// after the last token every card holds it. One and four lanes stream 512 tokens each at two
// paces; a bare QLabel per lane is fed the same stream in the same run, and the feed alone
// (tokens appended to strings) shows what the harness itself costs. A card's field does not
// scroll while it streams, so text below its fold is held without a repaint. Runs on the
// offscreen platform unless QT_QPA_PLATFORM names another.

#include "app/services/Servers.h"
#include "app/support/Launch.h"
#include "app/ui/InkfoldApp.h"
#include "app/ui/ResultCard.h"
#include "app/ui/Results.h"
#include "app/ui/SystemAppearance.h"
#include "app/ui/WritingScreen.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "bench/BenchSupport.h"
#include "tests/fakes/SessionRig.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

using namespace inkfold;
using namespace std::chrono_literals;
using bench::Clock;
using bench::seconds;

namespace {

constexpr int kTokens = 512; // per lane
constexpr int kRounds = 3;
constexpr std::chrono::microseconds kPaces[] = {2000us, 8000us}; // 500 and 125 tokens/s per lane
constexpr int kLaneCounts[] = {1, 4};

// English and Korean words, with a paragraph break every 64 tokens, as a rewrite streams them.
QString tokenAt(int i)
{
    static const char *const words[] = {"The ",   "meeting ", "moves ",  "to ",    "회의는 ", "내일 ",
                                        "오후 ",  "세 ",      "시로 ",   "옮겨요. ", "Please ", "bring ",
                                        "the ",   "draft ",   "and ",    "자료를 ", "챙겨 ",   "주세요. "};
    if (i % 64 == 63)
        return QStringLiteral("\n\n");
    return QString::fromUtf8(words[i % std::size(words)]);
}

QString wholeAnswer()
{
    QString text;
    for (int i = 0; i < kTokens; ++i)
        text += tokenAt(i);
    return text;
}

double cpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void spin(const std::function<bool()> &done, std::chrono::milliseconds limit = 10s)
{
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Counts the paint events of each view and notes when it first held the whole answer; the
// owner of a view calls check() whenever the view's text may have changed.
class ViewWatch : public QObject
{
public:
    struct Target
    {
        QWidget *painted;
        std::function<QString()> shown;
        int paints = 0;
        std::optional<Clock::time_point> wholeAt;
    };

    explicit ViewWatch(QString whole) : _whole(std::move(whole)) {}

    // Returns the view's index.
    int watch(QWidget *painted, std::function<QString()> shown)
    {
        painted->installEventFilter(this);
        targets.push_back(Target{painted, std::move(shown), 0, std::nullopt});
        return int(targets.size()) - 1;
    }
    void check(int view)
    {
        Target &t = targets[std::size_t(view)];
        if (!t.wholeAt && t.shown() == _whole)
            t.wholeAt = Clock::now();
    }
    bool allWhole() const
    {
        return std::all_of(targets.begin(), targets.end(), [](const Target &t) { return t.wholeAt.has_value(); });
    }

    std::vector<Target> targets;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            for (Target &t : targets)
                t.paints += t.painted == watched;
        return false;
    }

private:
    QString _whole;
};

struct Figures
{
    double cpuPerTokenMs = 0;
    double repaintsPerSecondMax = 0; // of the busiest card
    double lastTokenMs = 0;          // from the last token until every view held it
};

// Delivers kTokens tokens to each lane at `pace`; a late turn catches up with what is due.
// Returns when the last one was handed over.
Clock::time_point feed(int lanes, std::chrono::microseconds pace, const std::function<void(int, const QString &)> &deliver)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(pace));
    const auto start = Clock::now();
    int sent = 0;
    Clock::time_point last;
    auto tick = [&] {
        const int due = std::min<int>(kTokens, int((Clock::now() - start) / pace) + 1);
        for (; sent < due; ++sent)
            for (int lane = 0; lane < lanes; ++lane)
                deliver(lane, tokenAt(sent));
        if (sent == kTokens) {
            last = Clock::now();
            timer.stop();
            loop.quit();
        }
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, tick);
    timer.start();
    tick();
    if (sent < kTokens)
        loop.exec();
    return last;
}

// Runs one stream over views that `watch` already watches, until each holds all of it and has
// nothing left to paint.
Figures measure(int lanes, std::chrono::microseconds pace, ViewWatch &watch,
                const std::function<void(int, const QString &)> &deliver)
{
    QApplication::processEvents();
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    const Clock::time_point last = feed(lanes, pace, deliver);
    spin([&] { return watch.allWhole(); });
    QApplication::processEvents(); // the paints that the last change asked for
    const double cpu = cpuSeconds() - cpuStart;
    const auto end = Clock::now();
    if (!watch.allWhole()) {
        for (const ViewWatch::Target &t : watch.targets)
            std::fprintf(stderr, "view: %d paints, %lld of %lld characters shown\n", t.paints,
                         static_cast<long long>(t.shown().size()), static_cast<long long>(wholeAnswer().size()));
        qFatal("a view never showed the whole answer");
    }

    Figures f;
    f.cpuPerTokenMs = cpu * 1000.0 / (double(kTokens) * lanes);
    for (const ViewWatch::Target &t : watch.targets) {
        f.repaintsPerSecondMax = std::max(f.repaintsPerSecondMax, t.paints / seconds(end - start));
        f.lastTokenMs = std::max(f.lastTokenMs, std::chrono::duration<double, std::milli>(*t.wholeAt - last).count());
    }
    return f;
}

// Tall enough for four cards of 280 in the list with the rest of the workspace around them.
QSize windowFor(int lanes) { return lanes >= ResultsArea::kListFromLanes ? QSize(1280, 2200) : QSize(1280, 900); }

void waitExposed(QWidget &window)
{
    window.show();
    spin([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
}

// The writing window over a real session whose lanes stream the tokens.
Figures writingScreen(int lanes, std::chrono::microseconds pace)
{
    test::SessionRig rig;
    rig.config->lanes.clear();
    for (int i = 0; i < lanes; ++i)
        rig.config->lanes.push_back(test::localLane(QStringLiteral("lane%1").arg(i), 59000 + i));
    Session &session = rig.make();
    Servers servers(rig.config, rig.dir.path() + QStringLiteral("/logs"));
    for (const LaneConfig &lane : rig.config->lanes)
        servers.setStatus(lane.modelTag(), laneStatus(ServerState::ready));
    Completion<std::optional<ReleaseUpdate>> check;
    check.complete(std::nullopt);
    SystemAppearance desktop{Brightness::Light};
    auto app = std::make_unique<InkfoldApp>(session, &servers, [] {}, check,
                                            InkfoldAppOptions{0ms, &desktop, {}});
    app->resize(windowFor(lanes));
    waitExposed(*app);

    app->writingScreen()->input()->setText(QStringLiteral("회의를 내일 오후 세 시로 옮겨 주세요. Bring the draft."));
    launch(QStringLiteral("bench: run"), session.run());
    std::vector<test::CallPtr> calls;
    spin([&] {
        return std::all_of(rig.config->lanes.begin(), rig.config->lanes.end(),
                           [&](const LaneConfig &lane) { return rig.engines.count(lane.modelTag()) == 1; });
    });
    for (const LaneConfig &lane : rig.config->lanes)
        calls.push_back(rig.engines.last(lane.modelTag()));
    const std::vector<ResultCard *> cards = app->writingScreen()->results()->cards();
    if (int(cards.size()) != lanes)
        qFatal("expected %d cards, found %d", lanes, int(cards.size()));

    ViewWatch watch(wholeAnswer());
    for (ResultCard *card : cards) {
        if (card->field()->viewport()->visibleRegion().isEmpty())
            qFatal("a card is out of sight; the window is too small for %d lanes", lanes);
        const int view = watch.watch(card->field()->viewport(), [card] { return card->field()->text(); });
        QObject::connect(card->field(), &QTextEdit::textChanged, &watch, [&watch, view] { watch.check(view); });
    }
    const Figures f
        = measure(lanes, pace, watch, [&](int lane, const QString &token) { calls[lane]->piece(token); });

    for (const test::CallPtr &call : calls)
        call->finish(wholeAnswer());
    spin([&] { return !session.isRunning(); }, 5s);
    app.reset();
    return f;
}

// A bare QLabel per lane, as large as a card, each token appended to its text.
Figures bareLabels(int lanes, std::chrono::microseconds pace)
{
    QWidget window;
    QBoxLayout *layout = lanes >= ResultsArea::kListFromLanes ? static_cast<QBoxLayout *>(new QVBoxLayout(&window))
                                                              : new QHBoxLayout(&window);
    std::vector<QLabel *> labels;
    for (int i = 0; i < lanes; ++i) {
        auto *label = new QLabel(&window);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        QFont font = label->font();
        font.setPointSizeF(16);
        label->setFont(font);
        if (lanes >= ResultsArea::kListFromLanes)
            label->setFixedHeight(ResultsArea::kListCardHeight);
        layout->addWidget(label);
        labels.push_back(label);
    }
    window.resize(windowFor(lanes));
    waitExposed(window);

    ViewWatch watch(wholeAnswer());
    for (QLabel *label : labels)
        watch.watch(label, [label] { return label->text(); });
    return measure(lanes, pace, watch, [&](int lane, const QString &token) {
        labels[lane]->setText(labels[lane]->text() + token);
        watch.check(lane);
    });
}

// The feed alone: tokens appended to strings, nothing drawn.
double feedOnly(int lanes, std::chrono::microseconds pace)
{
    std::vector<QString> texts(lanes);
    const double cpuStart = cpuSeconds();
    feed(lanes, pace, [&](int lane, const QString &token) { texts[lane] += token; });
    return (cpuSeconds() - cpuStart) * 1000.0 / (double(kTokens) * lanes);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says this for every window it shows.
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (!message.contains(QLatin1String("propagateSizeHints")))
                previous(type, context, message);
        });
    QApplication app(argc, argv);
    std::printf("streamed answers: %d tokens per lane, median of %d rounds, platform %s\n", kTokens, kRounds,
                qPrintable(QApplication::platformName()));
    std::printf("  %-5s %-12s %-16s %12s %18s %16s\n", "lanes", "tokens/s", "view", "CPU/token", "repaints/s/card",
                "last token after");
    for (const int lanes : kLaneCounts) {
        for (const auto pace : kPaces) {
            const double rate = 1e6 / double(pace.count());
            std::vector<double> ourCpu, ourPaints, ourLast, labelCpu, labelPaints, labelLast, feedCpu;
            for (int round = 0; round < kRounds; ++round) {
                const Figures ours = writingScreen(lanes, pace);
                ourCpu.push_back(ours.cpuPerTokenMs);
                ourPaints.push_back(ours.repaintsPerSecondMax);
                ourLast.push_back(ours.lastTokenMs);
                const Figures label = bareLabels(lanes, pace);
                labelCpu.push_back(label.cpuPerTokenMs);
                labelPaints.push_back(label.repaintsPerSecondMax);
                labelLast.push_back(label.lastTokenMs);
                feedCpu.push_back(feedOnly(lanes, pace));
            }
            const auto row = [&](const char *view, double cpu, double paints, double last) {
                std::printf("  %-5d %-12.0f %-16s %9.3f ms %18.1f %13.1f ms\n", lanes, rate, view, cpu, paints, last);
            };
            row("writing screen", median(ourCpu), median(ourPaints), median(ourLast));
            row("bare QLabel", median(labelCpu), median(labelPaints), median(labelLast));
            std::printf("  %-5d %-12.0f %-16s %9.3f ms\n", lanes, rate, "feed only", median(feedCpu));
        }
    }
    return 0;
}
