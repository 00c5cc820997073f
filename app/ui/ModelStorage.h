#pragma once
// The model storage dialog: how much disk space the downloaded models take, how much of it
// this build may free (models the other build also uses are kept), how much lies in model
// files linked from other folders, and the removal of the downloaded models, which ends
// the application. The dialog opens its own model store on the folder start-up uses; the
// store's lock keeps the two apart. While a removal runs, nothing closes the dialog.

#include "app/services/ModelStore.h"
#include "app/support/Completion.h"
#include "app/support/Lifeline.h"
#include "app/ui/widgets/OverlayDialog.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

namespace inkfold {

class Button;
class LinearProgress;
class OverlayHost;
class PlainLabel;
class Servers;
class Session;
struct AppConfig;

class ModelStorage : public OverlayDialog
{
    Q_OBJECT
public:
    static constexpr int kContentWidth = 430;

    // `store` empty: the store of this build.
    ModelStorage(Session &session, Servers &servers, std::optional<ModelStore> store = std::nullopt,
                 QWidget *parent = nullptr);

    // The remove button: asks first; on yes ends the request, stops the servers, removes
    // this build's models, waits for the pending writes and asks the host to quit. A
    // failure shows under the usage and leaves the servers stopped.
    QCoro::Task<void> remove();

    bool busy() const { return _busy; }
    const QString &error() const { return _error; }
    const ModelStore &store() const { return _store; }

    // Bytes in gigabytes with two decimals and a point, whatever the language: "5.15 GB".
    static QString sizeText(qint64 bytes);
    // Bytes of the model files that the configuration's local lanes of catalogue models
    // read from outside the store and that exist.
    static qint64 externalBytes(const AppConfig &config, const ModelStore &store);

private:
    enum class UsagePhase { Pending, Failed, Ready };

    QCoro::Task<void> measure();
    void refresh();

    Session &_session;
    Servers &_servers;
    ModelStore _store;
    UsagePhase _phase = UsagePhase::Pending;
    std::vector<ModelUsage> _usage;
    QString _usageError;
    qint64 _external = 0;
    bool _busy = false;
    QString _error;
    bool _shown = true;

    LinearProgress *_progress;
    PlainLabel *_usageFailure;
    QWidget *_usageView;
    PlainLabel *_downloaded;
    PlainLabel *_removable;
    PlainLabel *_sharedNotice;
    PlainLabel *_removeNotice;
    Button *_remove;
    PlainLabel *_externalLine;
    PlainLabel *_errorLabel;
    Button *_close;
    Lifeline _life;
};

// Shows the dialog above everything open in `overlay`; completes when it closes.
Completion<QVariant> showModelStorage(OverlayHost *overlay, Session &session, Servers &servers,
                                      std::optional<ModelStore> store = std::nullopt);

} // namespace inkfold
