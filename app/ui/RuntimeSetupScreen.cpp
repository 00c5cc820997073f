/*
 * Runs the setup page that downloads the runtime before start-up continues. The constructor builds
 * the page and starts askDownloadSize. The action button launches install, whose progress callback
 * feeds takeProgress, while a ticker drives tick to refresh the estimate between reports. Both
 * coroutines hold a QPointer to the screen and copy what they need into their own frames, because
 * the screen may be destroyed while they wait. All state lives in _state, and refresh redraws
 * every text from it, ending with refreshAction, which replaces the action button when its kind
 * must change.
 */
#include "app/ui/RuntimeSetupScreen.h"

#include "app/l10n/Localizations.h"
#include "app/services/ErrorLog.h"
#include "app/session/ShownFailure.h"
#include "app/support/Launch.h"
#include "app/ui/DownloadExpressionsView.h"
#include "app/ui/RuntimeSetupText.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/Spinner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

namespace inkfold {

namespace {

constexpr int kPadding = 32;
constexpr int kWidth = 560;

// Microseconds from an arbitrary steady start; Stopwatch uses only differences of these values.
RuntimeSetupOptions::Clock steadyClock()
{
    return [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
}

// Fills in only what the caller left unset: the steady clock and the system locale's name.
RuntimeSetupOptions withDefaults(RuntimeSetupOptions options)
{
    if (!options.clock)
        options.clock = steadyClock();
    if (options.platformLocale.isEmpty())
        options.platformLocale = QLocale::system().name();
    return options;
}

// The screen's column: as wide as the page allows, up to kWidth.
class Column : public QWidget
{
public:
    using QWidget::QWidget;
    // Asks for the full 560 width; the maximum width caps it and the row's stretches can squeeze
    // it when the page is narrower.
    QSize sizeHint() const override { return {kWidth, QWidget::sizeHint().height()}; }
};

PlainLabel *textLine(QWidget *parent, const char *name, double points = 14)
{
    auto *label = new PlainLabel(QString(), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextStyle(points);
    label->setWordWrap(true);
    return label;
}

// The progress that an attempt's failure is logged with: the screen's own, kept apart
// because the screen may be gone when the failure arrives.
struct LastProgress
{
    QString status;
    qint64 received = 0;
    qint64 total = 0;
};

} // namespace

// Starting also clears any held time, so a retry counts from zero.
void RuntimeSetupScreen::Stopwatch::restart()
{
    _start = _clock();
    _held = DownloadEstimate::Time{0};
    _running = true;
}

void RuntimeSetupScreen::Stopwatch::stop()
{
    // A second stop keeps the value held by the first.
    if (!_running)
        return;
    _held = elapsed();
    _running = false;
}

DownloadEstimate::Time RuntimeSetupScreen::Stopwatch::elapsed() const
{
    // A stopped watch keeps returning its time at stop. A running one measures from the last
    // restart: started at 1,000,000 µs and read at 3,500,000 µs, it gives 2.5 s.
    if (!_running)
        return _held;
    return std::chrono::duration_cast<DownloadEstimate::Time>(_clock() - _start);
}

RuntimeSetupScreen::RuntimeSetupScreen(DesktopRuntime runtime, OnReady onReady, QString uiLanguage,
                                       RuntimeSetupOptions options, QWidget *parent)
    : QScrollArea(parent),
      _runtime(std::move(runtime)),
      _onReady(std::move(onReady)),
      _uiLanguage(std::move(uiLanguage)),
      _options(withDefaults(std::move(options))),
      _state(_options.clock)
{
    setObjectName(QStringLiteral("runtime-setup"));
    setFocusPolicy(Qt::NoFocus); // Tab stops on the page's controls only
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // Centred: free height above and below, the column at most kWidth wide in the middle.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("setup-page"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    outer->setSpacing(0);
    outer->addStretch(1);
    _column = new Column(page);
    _column->setObjectName(QStringLiteral("setup-column"));
    _column->setMaximumWidth(kWidth);
    // Centred between stretches, not by alignment: a vertical box asks an aligned item for
    // its height at the page's whole width, so wrapped text got the line count of a wider
    // column and lost its last lines.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(_column);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    auto *column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _title = textLine(_column, "setup-title", 28);
    column->addWidget(_title);
    column->addSpacing(24);
    _size = textLine(_column, "setup-size");
    column->addWidget(_size);
    column->addSpacing(24);

    _progress = new QWidget(_column);
    _progress->setObjectName(QStringLiteral("setup-progress"));
    auto *progress = new QVBoxLayout(_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(0);
    _bar = new LinearProgress(_progress);
    _bar->setObjectName(QStringLiteral("setup-progress-bar"));
    progress->addWidget(_bar);
    progress->addSpacing(12);
    _phase = textLine(_progress, "setup-phase");
    progress->addWidget(_phase);
    _bytes = textLine(_progress, "setup-bytes");
    progress->addWidget(_bytes);
    _detail = textLine(_progress, "setup-detail", 12);
    progress->addWidget(_detail);
    progress->addSpacing(24);
    _expressions = new DownloadExpressionsView(
        _options.platformLocale,
        DownloadExpressionsView::Options{_options.expressionInterval, std::chrono::milliseconds(350), _options.reducedMotion},
        _progress);
    _expressions->setObjectName(QStringLiteral("setup-expression"));
    _expressions->stop(); // it rotates only while an attempt runs
    progress->addWidget(_expressions);
    column->addWidget(_progress);

    // Errors come from the runtime and the downloader: plain text, selectable.
    _error = textLine(_column, "setup-error");
    _error->setTone(TextTone::Error);
    _error->setSelectable(true);
    column->addWidget(_error);
    column->addSpacing(20);

    setWidget(page);

    // The ticker runs only from the start of install to its end.
    connect(&_state.ticker, &QTimer::timeout, this, &RuntimeSetupScreen::tick);
    // Without the server program no download starts: its notice comes first, and Retry
    // looks for the program again before anything is downloaded.
    if (!_runtime.serverExists())
        _state.error = serverMissingText(_runtime.missingServer(), *localizationsFor(_uiLanguage));
    // The first refresh also creates the action button, which showEvent focuses.
    refresh();
    // The size query runs as its own task, and its answer refreshes the size line when it comes.
    launch(QStringLiteral("runtime-setup-size"), askDownloadSize());
}

RuntimeSetupScreen::~RuntimeSetupScreen()
{
    // Both stop so that no tick reaches the screen while it is being destroyed.
    _state.ticker.stop();
    _state.stopwatch.stop();
    // The attempt ends with DownloadCancelled on a later turn and finds the screen gone.
    if (_state.downloader)
        _state.downloader->cancel();
}

QCoro::Task<> RuntimeSetupScreen::askDownloadSize()
{
    QPointer<RuntimeSetupScreen> self(this);
    // Copies live in the coroutine frame, because the screen's members may be gone after the
    // await.
    const RuntimeSetupOptions::SizeQuery query = _options.downloadSize;
    const DesktopRuntime runtime = _runtime;
    SizeAnswer answer;
    try {
        answer.size = co_await (query ? query() : runtime.downloadSize());
        answer.phase = SizeAnswer::Phase::Known;
    } catch (...) {
        // A failed query changes only the size line; the download can still start.
        answer.phase = SizeAnswer::Phase::Failed;
    }
    if (!self)
        co_return;
    _state.downloadSize = answer;
    refresh();
}

QCoro::Task<> RuntimeSetupScreen::install()
{
    QPointer<RuntimeSetupScreen> self(this);
    // Every per-attempt value is reset before the first report, so a retry shows nothing left over
    // from the failed attempt.
    _state.estimate = DownloadEstimate();
    _state.stopwatch.restart();
    _state.status.clear();
    _state.total = 0;
    _state.received = 0;
    _state.ticker.stop();
    _state.ticker.start(_options.tickInterval);
    _state.busy = true;
    _state.error.clear();
    _expressions->restart();
    refresh();

    // Stored in the state, so pressAction and the destructor can cancel it while install waits.
    auto downloader = std::make_shared<RuntimeDownloader>(_options.downloader);
    _state.downloader = downloader;
    // Shared by the callback and this frame; the callback writes it only while the screen exists.
    auto last = std::make_shared<LastProgress>();
    DownloadProgress progress = [self, last](const QString &status, qint64 received, qint64 total) {
        if (!self)
            return;
        *last = {status, received, total};
        self->takeProgress(status, received, total);
    };
    // Everything the attempt needs after its one suspension lives in this frame.
    const RuntimeSetupOptions::Install scripted = _options.install;
    DesktopRuntime runtime = _runtime;
    const QString logs = runtime.storage().dir() + QStringLiteral("/logs");

    std::exception_ptr failure;
    try {
        if (scripted)
            co_await scripted(downloader, progress);
        else
            co_await runtime.install(downloader, progress);
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        // done marks success; the reset at the end is skipped while it is set.
        if (self && !_state.done) {
            _state.done = true;
            _onReady(); // start-up may destroy the screen here
        }
    } else {
        // A cancel, from the button or the destructor, is not logged. Any other failure is logged
        // with the last reported phase and byte counts, such as bytes=1024/4096.
        bool cancelled = false;
        try {
            std::rethrow_exception(failure);
        } catch (const DownloadCancelled &) {
            cancelled = true;
        } catch (...) {
        }
        if (!cancelled) {
            ErrorLog(logs).record(QStringLiteral("runtime-setup"),
                                  QStringLiteral("phase=") + last->status + QStringLiteral(" bytes=")
                                      + QString::number(last->received) + QLatin1Char('/') + QString::number(last->total)
                                      + QStringLiteral(" error=") + failureText(failure));
        }
        // The message is stored only while the screen exists; the log line above uses none of its
        // members.
        if (self)
            _state.error = errorText(failure);
    }

    if (!self)
        co_return;
    _state.ticker.stop();
    _state.stopwatch.stop();
    // After success busy stays set and the page is not redrawn. A failure or cancel clears busy,
    // and the stored error turns the button into Retry.
    if (!_state.done) {
        _state.busy = false;
        _expressions->stop();
        refresh();
    }
}

// Cancel and lack of disk space have their own messages; every other failure goes through
// shownFailure.
QString RuntimeSetupScreen::errorText(std::exception_ptr failure) const
{
    const auto texts = localizationsFor(_uiLanguage);
    try {
        std::rethrow_exception(failure);
    } catch (const DownloadCancelled &) {
        return texts->downloadCancelled();
    } catch (const NotEnoughSpace &) {
        return texts->notEnoughDiskSpace();
    } catch (...) {
        return shownFailure(failure, *texts);
    }
}

void RuntimeSetupScreen::takeProgress(const QString &status, qint64 received, qint64 total)
{
    _state.status = status;
    _state.received = received;
    _state.total = total;
    // Each report feeds the estimate with the stopwatch's time since the attempt began.
    _state.estimate.update(status, received, total, _state.stopwatch.elapsed());
    refresh();
}

void RuntimeSetupScreen::tick()
{
    // Between reports the estimate gets the same bytes and a later time, so the shown figures are
    // recomputed even when no report arrives.
    if (!_state.busy)
        return;
    _state.estimate.update(_state.status, _state.received, _state.total, _state.stopwatch.elapsed());
    refresh();
}

void RuntimeSetupScreen::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Unless the window's focus is in here already (a control chosen before it showed).
    if (!isAncestorOf(window()->focusWidget()))
        _action->setFocus(Qt::OtherFocusReason);
}

void RuntimeSetupScreen::pressAction()
{
    // While busy the single button cancels; the running install then ends with DownloadCancelled
    // and resets the page itself.
    if (_state.busy) {
        if (_state.downloader)
            _state.downloader->cancel();
        return;
    }
    launch(QStringLiteral("runtime-setup"), install());
}

QString RuntimeSetupScreen::sizeLine() const
{
    const auto texts = localizationsFor(_uiLanguage);
    switch (_state.downloadSize.phase) {
    case SizeAnswer::Phase::Pending:
        return texts->checkingInstalledFiles();
    case SizeAnswer::Phase::Failed:
        return texts->couldNotCheckInstalledFiles();
    case SizeAnswer::Phase::Known:
        break;
    }
    return downloadSizeText(*texts, _state.downloadSize.size.modelBytes, _state.downloadSize.size.runtimeBytes);
}

void RuntimeSetupScreen::refresh()
{
    const auto texts = localizationsFor(_uiLanguage);
    const State &s = _state;
    _title->setText(texts->getReadyToWrite());
    _size->setText(sizeLine());

    _progress->setVisible(s.busy);
    if (s.busy) {
        // Byte figures, meaning the bar's value and the counts, show only when showsByteProgress
        // allows them for this status and total; otherwise the bar gets no value.
        const bool bytes = showsByteProgress(s.status, s.total);
        _bar->setValue(bytes ? std::optional<double>(double(setupProgressValue(s.received, s.total)) / kSetupProgressMaximum)
                             : std::nullopt);
        _phase->setText(phaseLabel(*texts, _runtime.store().catalogue(), s.status));
        _bytes->setVisible(bytes);
        _bytes->setText(bytes ? byteProgressText(s.received, s.total) : QString());
        const bool detail = showsProgressDetail(s.status);
        _detail->setVisible(detail);
        _detail->setText(detail ? progressDetail(*texts, s.estimate, s.received, s.total, s.stopwatch.elapsed()) : QString());
        setPlainToolTip(_detail, texts->downloadEstimateNote());
    }

    // The error stays until the next install clears it, so it is still shown after the attempt
    // ends.
    _error->setVisible(!s.error.isEmpty());
    _error->setText(s.error);
    refreshAction();
}

void RuntimeSetupScreen::refreshAction()
{
    const auto texts = localizationsFor(_uiLanguage);
    // Busy gives an outlined Cancel; idle gives a filled Start download, or Retry once any error
    // is shown, the server-missing notice included.
    const Button::Variant variant = _state.busy ? Button::Variant::Outlined : Button::Variant::Filled;
    const QString text = _state.busy ? texts->cancel() : (_state.error.isEmpty() ? texts->startDownload() : texts->retry());
    // Same kind: only the label changes, and the button keeps its focus.
    if (_action && _action->variant() == variant) {
        _action->setText(text);
        return;
    }
    // A button keeps its kind for life: another kind is a new button in the same place.
    auto *next = new Button(variant, text, _column);
    next->setObjectName(QStringLiteral("setup-action"));
    next->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(next, &QAbstractButton::clicked, this, &RuntimeSetupScreen::pressAction);
    auto *column = static_cast<QVBoxLayout *>(_column->layout());
    if (_action) {
        const bool focused = _action->hasFocus();
        // replaceWidget hands back the old button's layout item, which is deleted here; the new
        // button takes the old one's place in the column.
        delete column->replaceWidget(_action, next); // the old button's layout item
        // It may be the sender of the click that got here.
        _action->setObjectName(QString());
        _action->hide();
        _action->deleteLater();
        // Focus moves over when the old button had it, as when Cancel was pressed from the
        // keyboard.
        if (focused)
            next->setFocus();
    } else {
        // The first button, created in the constructor's refresh, goes at the end of the column,
        // after the error line and its spacing.
        column->addWidget(next);
    }
    next->show();
    _action = next;
}

} // namespace inkfold
