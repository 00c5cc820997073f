#include "native/HostLog.h"

namespace inkfold::host {

Q_LOGGING_CATEGORY(lcQuit, "inkfold.quit", QtWarningMsg)
Q_LOGGING_CATEGORY(lcInstance, "inkfold.instance", QtWarningMsg)

} // namespace inkfold::host
