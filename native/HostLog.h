#pragma once
// The host's diagnostic messages about quitting and about the one running instance. Their
// information is off by default (warnings show); turn it on with
// QT_LOGGING_RULES="inkfold.quit.info=true;inkfold.instance.info=true".

#include <QLoggingCategory>

namespace inkfold::host {

Q_DECLARE_LOGGING_CATEGORY(lcQuit)
Q_DECLARE_LOGGING_CATEGORY(lcInstance)

} // namespace inkfold::host
