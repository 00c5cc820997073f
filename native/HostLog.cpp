#include "native/HostLog.h"

namespace inkfold::host {

Q_LOGGING_CATEGORY(lcQuit, "inkfold.quit", QtWarningMsg)

} // namespace inkfold::host
