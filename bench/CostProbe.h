#pragma once
// The measures that x11_cost_bench takes on Inkfold's screen and the bare reference
// program (bare_qt_reference) takes on plain Qt widgets, written once so that both sides
// are measured the same way: the token stream, CPU per second while it is fed, and a long
// paste (time to accept, CPU after, a typed key's echo). Qt Widgets only.

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iterator>

namespace inkfold::bench::probe {

constexpr QSize kWindow{1040, 650};
const char kPaintedLine[] = "painted";

inline double cpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline double wallSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The i-th token of the stream both sides are fed: words of a mixed English and Korean
// answer, a paragraph break every 64 tokens.
inline QString tokenAt(int i)
{
    static const char *const words[] = {"The ",  "meeting ", "moves ", "to ",     "회의는 ", "내일 ",
                                        "오후 ", "세 ",      "시로 ",  "옮겨요. ", "Please ", "bring "};
    if (i % 64 == 63)
        return QStringLiteral("\n\n");
    return QString::fromUtf8(words[i % std::size(words)]);
}

// The stream's first tokens up to at least `length` characters (an answer that long
// already); `used` is how many tokens that took.
inline QString answerOf(int length, int *used)
{
    QString text;
    int i = 0;
    while (text.size() < length)
        text += tokenAt(i++);
    *used = i;
    return text;
}

// A text to paste: sentences in paragraphs, `length` characters.
inline QString pasteText(int length)
{
    QString text;
    int i = 0;
    while (text.size() < length)
        text += tokenAt(i++);
    text.truncate(length);
    return text;
}

// Runs the event loop for a while.
inline void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

inline void spin(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limit.count())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Feeds `first`, `first + 1`, ... at `rate` tokens per second for `seconds`; returns the
// process's CPU milliseconds per second of wall time.
inline double cpuPerSecondWhileFeeding(int rate, int first, double seconds,
                                       const std::function<void(const QString &)> &deliver)
{
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(std::max(1, 1000 / rate));
    const double start = wallSeconds();
    const double cpuStart = cpuSeconds();
    int sent = 0;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        const double elapsed = wallSeconds() - start;
        const int due = int(elapsed * rate);
        for (; sent < due; ++sent)
            deliver(tokenAt(first + sent));
        if (elapsed >= seconds)
            loop.quit();
    });
    timer.start();
    loop.exec();
    const double wall = wallSeconds() - start;
    return (cpuSeconds() - cpuStart) * 1000.0 / wall;
}

// Tells when one widget is painted.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *watched) { watched->installEventFilter(this); }
    std::function<void()> onPaint;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && onPaint)
            onPaint();
        return false;
    }
};

struct PasteFigures
{
    double acceptMs = 0; // Ctrl+V pressed → the text in the field and its viewport painted
    double cpuAfterMs = 0; // the process's CPU in the 3 s after that
    double echoMs = 0; // a typed key → in the field and painted
};

// Pastes `text` into `field` (which has the focus) with Ctrl+V, then types a key at its end.
// `length` reads the field's text length; `viewport` is where it paints.
inline PasteFigures measurePaste(QWidget *field, QWidget *viewport, const std::function<int()> &length,
                                 const QString &text)
{
    PasteFigures figures;
    QApplication::clipboard()->setText(text);
    spin([] { return false; }, std::chrono::milliseconds(200));
    PaintWatch watch(viewport);
    const int before = length();

    auto press = [&](int key, Qt::KeyboardModifiers modifiers, const QString &typed) {
        QApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, key, modifiers, typed));
        QApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, key, modifiers, typed));
    };
    // Until the field holds `expected` characters and has painted with them (the paint
    // event is done when the loop returns from it).
    auto timeUntil = [&](int expected) {
        const double start = wallSeconds();
        bool painted = false;
        watch.onPaint = [&] { painted = painted || length() >= expected; };
        QElapsedTimer limit;
        limit.start();
        QTimer wake; // the wait below wakes at least this often
        wake.start(5);
        while (!painted && limit.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        watch.onPaint = {};
        return (wallSeconds() - start) * 1000.0;
    };

    press(Qt::Key_V, Qt::ControlModifier, QString());
    figures.acceptMs = timeUntil(before + int(text.size()));
    const double cpuStart = cpuSeconds();
    runFor(std::chrono::seconds(3));
    figures.cpuAfterMs = (cpuSeconds() - cpuStart) * 1000.0;
    const int pasted = length();
    press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    figures.echoMs = timeUntil(pasted + 1);
    return figures;
}

inline void printPaste(const PasteFigures &f)
{
    std::printf("paste %.1f %.1f %.1f\n", f.acceptMs, f.cpuAfterMs, f.echoMs);
    std::fflush(stdout);
}

} // namespace inkfold::bench::probe
