/*
 * Builds the model storage dialog and runs its two coroutines. The constructor measures linked
 * external model files at once and then launches measure, which fills _usage or _usageError. Every
 * change of state (usage ready or failed, a removal starting or failing) goes through refresh,
 * which recomputes every label, visibility and enabled state from _phase, _usage, _external, _busy
 * and _error. remove runs from the remove button: it waits for a confirmation on the same overlay
 * host and then ends the run, stops the servers, empties the store, flushes pending writes and
 * asks the desktop to quit. _shown turns false when the dialog finishes, and remove checks it
 * after its awaits.
 */
#include "app/ui/ModelStorage.h"

#include "app/services/AppConfig.h"
#include "app/services/Servers.h"
#include "app/services/Storage.h"
#include "app/services/platform/DesktopIntegration.h"
#include "app/session/Session.h"
#include "app/session/ShownFailure.h"
#include "app/support/Failure.h"
#include "app/support/Launch.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/OverlayHost.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/Spinner.h"

#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

namespace inkfold {

namespace {

// Pixels between the column's rows and between the notices in the usage view.
constexpr int kGap = 12;

// An empty wrapped label under a fixed object name; refresh supplies its text.
PlainLabel *line(const QString &name, QWidget *parent)
{
    auto *label = new PlainLabel(QString(), parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

} // namespace

QString ModelStorage::sizeText(qint64 bytes)
{
    // Divides by 1e9, so these are decimal gigabytes: 5 150 000 000 bytes gives 5.15, and 4 999
    // 999 bytes gives 0.00.
    return QString::number(double(bytes) / 1e9, 'f', 2) + QStringLiteral(" GB");
}

qint64 ModelStorage::externalBytes(const AppConfig &config, const ModelStore &store)
{
    qint64 total = 0;
    // A lane counts only if its model tag is in the store's catalogue and it has a local llama
    // server. The path is compared after home expansion and cleanPath, so a path to the store's
    // own file in another spelling is still skipped. Paths that are missing or are not plain files
    // add nothing.
    for (const LaneConfig &lane : config.lanes) {
        const RuntimeAsset *asset = catalogueEntry(store.catalogue(), lane.modelTag());
        const LlamaServerSpec *local = lane.llamaServer();
        if (!asset || !local)
            continue;
        const QString path = QDir::cleanPath(expandHome(local->modelPath));
        if (path == QDir::cleanPath(store.assetFile(*asset)))
            continue;
        const QFileInfo file(path);
        if (file.isFile())
            total += file.size();
    }
    return total;
}

ModelStorage::ModelStorage(Session &session, Servers &servers, std::optional<ModelStore> store, QWidget *parent)
    : OverlayDialog(parent), _session(session), _servers(servers),
      _store(store ? std::move(*store) : ModelStore::release())
{
    setObjectName(QStringLiteral("model-storage-dialog"));
    const auto strings = _session.strings();
    setTitle(strings->modelStorage());

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);

    // Shown only while the usage is Pending.
    _progress = new LinearProgress(content);
    _progress->setObjectName(QStringLiteral("storage-progress"));
    column->addWidget(_progress);
    _usageFailure = line(QStringLiteral("storage-usage-error"), content);
    _usageFailure->setSelectable(true);
    column->addWidget(_usageFailure);

    _usageView = new QWidget(content);
    auto *usage = new QVBoxLayout(_usageView);
    usage->setContentsMargins(0, 0, 0, 0);
    usage->setSpacing(0);
    _downloaded = line(QStringLiteral("storage-downloaded"), _usageView);
    usage->addWidget(_downloaded);
    _removable = line(QStringLiteral("storage-removable"), _usageView);
    usage->addWidget(_removable);
    usage->addSpacing(kGap);
    _sharedNotice = line(QStringLiteral("storage-shared-notice"), _usageView);
    usage->addWidget(_sharedNotice);
    usage->addSpacing(kGap);
    _removeNotice = line(QStringLiteral("storage-remove-notice"), _usageView);
    usage->addWidget(_removeNotice);
    usage->addSpacing(kGap);
    // The label is set in refresh, with the removable size appended.
    _remove = new Button(Button::Variant::Text, QString(), _usageView);
    _remove->setObjectName(QStringLiteral("storage-remove"));
    // The click only launches the task; remove itself returns at once while a removal is busy.
    connect(_remove, &QAbstractButton::clicked, this, [this] { launch(QStringLiteral("model storage: remove"), remove()); });
    usage->addWidget(_remove, 0, Qt::AlignLeft);
    column->addWidget(_usageView);

    _externalLine = line(QStringLiteral("storage-external"), content);
    column->addWidget(_externalLine);
    _errorLabel = line(QStringLiteral("storage-error"), content);
    _errorLabel->setTone(TextTone::Error);
    _errorLabel->setSelectable(true);
    column->addWidget(_errorLabel);
    column->addStretch(1);

    setContent(content, kContentWidth);
    _close = addAction(Button::Variant::Text, strings->close());
    _close->setObjectName(QStringLiteral("storage-close"));
    // Close is ignored while busy, in line with refresh disabling it.
    connect(_close, &QAbstractButton::clicked, this, [this] {
        if (!_busy)
            done();
    });
    // The removal is one key away from the first control: the focus starts on Close.
    setInitialFocus(_close);
    // remove reads this flag after each await, so a dialog that has closed is neither updated nor
    // acted on.
    connect(this, &OverlayDialog::finished, this, [this] { _shown = false; });

    // External bytes are measured once, synchronously. The first refresh runs before measure
    // starts, so the progress bar shows from the start.
    _external = externalBytes(*_session.config, _store);
    refresh();
    launch(QStringLiteral("model storage: usage"), measure());
}

QCoro::Task<void> ModelStorage::measure()
{
    try {
        // On failure _usage stays empty, but in the Failed phase the usage view is hidden anyway.
        // ObjectGone passes through in both coroutines; every other exception becomes shown text.
        _usage = co_await _life.guard(_store.usage());
        _phase = UsagePhase::Ready;
    } catch (const ObjectGone &) {
        throw;
    } catch (...) {
        _usageError = shownFailure(std::current_exception(), *_session.strings());
        _phase = UsagePhase::Failed;
    }
    refresh();
}

void ModelStorage::refresh()
{
    const auto strings = _session.strings();
    // Exactly one of progress, failure text and usage view is visible for each phase.
    _progress->setVisible(_phase == UsagePhase::Pending);
    _usageFailure->setText(_usageError);
    _usageFailure->setVisible(_phase == UsagePhase::Failed);
    _usageView->setVisible(_phase == UsagePhase::Ready);

    // Shared entries count as downloaded but not as removable. Entries of 4e9 unshared and 2e9
    // shared bytes give "6.00 GB" downloaded and "4.00 GB" removable.
    qint64 downloaded = 0;
    qint64 removable = 0;
    for (const ModelUsage &entry : _usage) {
        downloaded += entry.bytes;
        if (!entry.shared)
            removable += entry.bytes;
    }
    const QString joiner = QStringLiteral(": ");
    _downloaded->setText(strings->downloadedModels() + joiner + sizeText(downloaded));
    _removable->setText(strings->canRemove() + joiner + sizeText(removable));
    _sharedNotice->setText(strings->sharedModelsKeptNotice());
    _removeNotice->setText(strings->removeModelsNotice());
    _remove->setText(strings->removeDownloadedModels() + QStringLiteral(" (") + sizeText(removable) + QLatin1Char(')'));
    // Depends on the downloaded total, not the removable one, and is off while a removal runs.
    _remove->setEnabled(!_busy && downloaded != 0);

    _externalLine->setText(strings->linkedExternalModels() + joiner + sizeText(_external));
    _externalLine->setVisible(_external > 0);
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
    _close->setEnabled(!_busy);
    // A click outside or Escape during the removal would hide its failure while the
    // servers stay stopped: the dialog stays until the removal ends.
    setBusy(_busy);
}

QCoro::Task<void> ModelStorage::remove()
{
    // A second click during a removal does nothing. _busy is checked again once the confirmation
    // is answered.
    if (_busy)
        co_return;
    // Without an overlay host there is nowhere to ask, so nothing is removed.
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        co_return;
    // 1.
    const auto strings = _session.strings();
    auto *confirm = new OverlayDialog;
    confirm->setObjectName(QStringLiteral("remove-models-dialog"));
    confirm->setTitle(strings->removeModelsAndQuitTitle());
    auto *notice = new PlainLabel(strings->settingsKeptNotice());
    notice->setWordWrap(true);
    confirm->setContent(notice, kContentWidth);
    Button *no = confirm->addAction(Button::Variant::Text, strings->cancel());
    no->setObjectName(QStringLiteral("remove-models-cancel"));
    // Cancel answers false and Remove answers true. Any other answer (invalid, or not true) is
    // treated as no by the check below.
    connect(no, &QAbstractButton::clicked, confirm, [confirm] { confirm->done(false); });
    Button *yes = confirm->addAction(Button::Variant::Filled, strings->removeAndQuit());
    yes->setObjectName(QStringLiteral("remove-models-confirm"));
    connect(yes, &QAbstractButton::clicked, confirm, [confirm] { confirm->done(true); });
    // Nothing is removed by a key pressed without reading: Cancel holds the focus and Enter.
    confirm->setInitialFocus(no);
    confirm->setDefaultButton(no);
    const QVariant answer = co_await _life.guard(host->showDialog(confirm));
    // 2.
    if (!(answer.isValid() && answer.toBool()) || !_shown || _busy)
        co_return;
    // 3.
    _busy = true;
    // The old error is cleared, and Close and Remove are disabled before the first await, so the
    // dialog cannot be dismissed mid-removal.
    _error.clear();
    refresh();
    // 4.
    try {
        // The order matters: the run ends and the servers stop before their model files are
        // removed, and both kinds of pending writes finish before the quit.
        _session.endRun(QStringLiteral("close"));
        co_await _life.guard(_servers.stop());
        co_await _life.guard(_store.removeAll());
        co_await _life.guard(_session.feedback.pendingWrites());
        co_await _life.guard(_session.storage.pendingWrites());
        co_await _life.guard(_session.desktop.quit());
        // The host ends the process now.
    } catch (const ObjectGone &) {
        throw;
    } catch (...) {
        // 5. The servers stay stopped.
        if (_shown) {
            _busy = false;
            // Buttons come back and the failure shows, but nothing restarts the stopped servers. A
            // dialog that has already closed is left untouched.
            _error = shownFailure(std::current_exception(), *_session.strings());
            refresh();
        }
    }
}

Completion<QVariant> showModelStorage(OverlayHost *overlay, Session &session, Servers &servers,
                                      std::optional<ModelStore> store)
{
    // A parentless dialog; the optional store is moved through to the constructor.
    return overlay->showDialog(new ModelStorage(session, servers, std::move(store)));
}

} // namespace inkfold
