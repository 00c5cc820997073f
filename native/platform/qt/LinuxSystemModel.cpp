/*
 * Reports the distribution's name as the OS version, and the model as unavailable for reason
 * Other, with the text "unsupported".
 */
#include "native/platform/qt/LinuxSystemModel.h"

#include <QSysInfo>

namespace inkfold::host {

QString LinuxSystemModel::osVersion() const
{
    return QSysInfo::prettyProductName();
}

SystemModelAvailability LinuxSystemModel::availability()
{
    return {false, SystemModelAvailability::Reason::Other, QStringLiteral("unsupported")};
}

} // namespace inkfold::host
