/*
 * Defines the three host logging categories; each shows warnings and above by default.
 */
#include "native/HostLog.h"

namespace inkfold::host {

Q_LOGGING_CATEGORY(lcQuit, "inkfold.quit", QtWarningMsg)
Q_LOGGING_CATEGORY(lcInstance, "inkfold.instance", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHost, "inkfold.host", QtWarningMsg)

} // namespace inkfold::host
