/*
 * Turns a lane's state into the text shown for it, adding the number (GPU layers or exit code) or
 * the detail string for the states that carry one.
 */
#include "app/services/LaneStatus.h"

namespace inkfold {

QString LaneStatus::text() const
{
    switch (state) {
    case ServerState::starting: return QStringLiteral("starting");
    case ServerState::checking: return QStringLiteral("checking");
    case ServerState::ready: return QStringLiteral("ready");
    case ServerState::external: return QStringLiteral("external");
    case ServerState::stopped: return QStringLiteral("stopped");
    case ServerState::modelFileMissing: return QStringLiteral("Model file missing");
    case ServerState::serverFileMissing: return QStringLiteral("Server file missing");
    case ServerState::loadingTimedOut: return QStringLiteral("Model loading timed out");
    case ServerState::startFailed:
        // For example, number 33 gives "Model start failed (GPU layers 33)", and exited with -9
        // gives "exited (-9)".
        return QStringLiteral("Model start failed (GPU layers ") + QString::number(number) + QStringLiteral(")");
    case ServerState::exited: return QStringLiteral("exited (") + QString::number(number) + QStringLiteral(")");
    case ServerState::couldNotStart: return QStringLiteral("Could not start model: ") + detail;
    case ServerState::unavailable: return QStringLiteral("unavailable: ") + detail;
    }
    // Every case above returns, so only a value outside the enumerators reaches this line and gets
    // an empty text.
    return QString();
}

} // namespace inkfold
