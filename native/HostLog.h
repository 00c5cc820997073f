#pragma once
// The host's diagnostic messages about quitting, off by default; turn them on with
// QT_LOGGING_RULES="inkfold.quit.info=true".

#include <QLoggingCategory>

namespace inkfold::host {

Q_DECLARE_LOGGING_CATEGORY(lcQuit)

} // namespace inkfold::host
