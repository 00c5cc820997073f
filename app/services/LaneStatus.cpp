#include "app/services/LaneStatus.h"

namespace inkfold {

QString LaneStatus::text() const
{
    switch (state) {
    case LaneState::starting: return QStringLiteral("starting");
    case LaneState::checking: return QStringLiteral("checking");
    case LaneState::ready: return QStringLiteral("ready");
    case LaneState::external: return QStringLiteral("external");
    case LaneState::stopped: return QStringLiteral("stopped");
    case LaneState::modelFileMissing: return QStringLiteral("Model file missing");
    case LaneState::serverFileMissing: return QStringLiteral("Server file missing");
    case LaneState::loadingTimedOut: return QStringLiteral("Model loading timed out");
    case LaneState::startFailed:
        return QStringLiteral("Model start failed (GPU layers ") + QString::number(number) + QStringLiteral(")");
    case LaneState::exited: return QStringLiteral("exited (") + QString::number(number) + QStringLiteral(")");
    case LaneState::couldNotStart: return QStringLiteral("Could not start model: ") + detail;
    case LaneState::unavailable: return QStringLiteral("unavailable: ") + detail;
    }
    return QString();
}

} // namespace inkfold
