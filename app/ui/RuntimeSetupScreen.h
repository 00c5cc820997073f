#pragma once
// The page start-up shows while the server program or a lane's model file is missing. It
// tells how much is to be downloaded, runs one installation attempt at a time when asked
// (progress, speed and time left, a rotating expression), offers Cancel while it runs and
// Retry after a failure, and calls onReady once, after an attempt succeeded. While the
// server program is missing it says so from the start and offers only Retry, which looks
// for the program again before it downloads anything. Errors show whole. Every text comes
// in the start-up UI language except the expressions, which follow the platform locale.
// Destroying the screen cancels the running attempt; nothing of it reaches the screen or
// onReady afterwards.

#include "app/services/DesktopRuntime.h"
#include "app/services/DownloadEstimate.h"
#include "app/services/RuntimeDownloader.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace inkfold {

class Button;
class DownloadExpressionsView;
class LinearProgress;
class PlainLabel;

struct RuntimeSetupOptions
{
    using Clock = std::function<std::chrono::microseconds()>;
    using SizeQuery = std::function<QCoro::Task<DownloadSize>()>;
    using Install = std::function<QCoro::Task<void>(std::shared_ptr<RuntimeDownloader>, DownloadProgress)>;

    // Every attempt downloads through a new RuntimeDownloader made with these.
    DownloaderOptions downloader;
    // Monotonic time for an attempt's stopwatch and estimate; the steady clock when empty.
    Clock clock;
    // The platform locale tag ("ko_KR.UTF-8", "zh-Hant-TW"): the expressions' language;
    // QLocale::system() when empty.
    QString platformLocale;
    // Whether the desktop asks for reduced motion (its animation setting), asked at each
    // change of the rotating expression; none: it never does. Qt 6.4 reports no such
    // setting on Linux: the host reads the desktop's.
    std::function<bool()> reducedMotion;
    // How often a running attempt feeds its estimate and redraws without new progress,
    // so that a stall shows.
    std::chrono::milliseconds tickInterval{1000};
    // How long each expression shows.
    std::chrono::milliseconds expressionInterval{5000};
    // Stand-ins for the runtime's size query and installation, for tests and pictures that
    // script them; the runtime's own when empty.
    SizeQuery downloadSize;
    Install install;
};

class RuntimeSetupScreen : public QScrollArea
{
    Q_OBJECT
public:
    using OnReady = std::function<void()>;

    // Asks the runtime for the download size at once; the first attempt starts with the
    // user's "Start download".
    RuntimeSetupScreen(DesktopRuntime runtime, OnReady onReady, QString uiLanguage,
                       RuntimeSetupOptions options = {}, QWidget *parent = nullptr);
    ~RuntimeSetupScreen() override;

    bool busy() const { return _state.busy; }
    bool done() const { return _state.done; }
    const QString &error() const { return _state.error; }
    const QString &uiLanguage() const { return _uiLanguage; }

protected:
    // The screen's one button takes the focus, so that Enter or Space starts at once.
    void showEvent(QShowEvent *event) override;

private:
    // Time since an attempt began, on the options' clock; held when stopped.
    class Stopwatch
    {
    public:
        explicit Stopwatch(RuntimeSetupOptions::Clock clock) : _clock(std::move(clock)) {}
        void restart();
        void stop();
        DownloadEstimate::Time elapsed() const;

    private:
        RuntimeSetupOptions::Clock _clock;
        std::chrono::microseconds _start{0};
        DownloadEstimate::Time _held{0};
        bool _running = false;
    };

    struct SizeAnswer
    {
        enum class Phase { Pending, Failed, Known };
        Phase phase = Phase::Pending;
        DownloadSize size;
    };

    struct State
    {
        explicit State(RuntimeSetupOptions::Clock clock) : stopwatch(std::move(clock)) {}

        std::shared_ptr<RuntimeDownloader> downloader; // the current attempt's
        QString status; // the installation's last phase text
        QString error;  // of the last attempt
        bool done = false;
        qint64 received = 0;
        qint64 total = 0;
        bool busy = false;
        DownloadEstimate estimate;
        Stopwatch stopwatch;
        QTimer ticker;
        SizeAnswer downloadSize; // asked once, when the screen is made
    };

    QCoro::Task<> install();
    QCoro::Task<> askDownloadSize();
    void takeProgress(const QString &status, qint64 received, qint64 total);
    void tick();
    void pressAction();
    QString errorText(std::exception_ptr failure) const;
    QString sizeLine() const;
    void refresh();
    void refreshAction();

    DesktopRuntime _runtime;
    OnReady _onReady;
    QString _uiLanguage;
    RuntimeSetupOptions _options;
    State _state;

    QWidget *_column;
    PlainLabel *_title;
    PlainLabel *_size;
    QWidget *_progress;
    LinearProgress *_bar;
    PlainLabel *_phase;
    PlainLabel *_bytes;
    PlainLabel *_detail;
    DownloadExpressionsView *_expressions;
    PlainLabel *_error;
    QPointer<Button> _action;
};

} // namespace inkfold
