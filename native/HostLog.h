#pragma once
// The host's diagnostic messages about quitting, about the one running instance, and about
// each capture's and paste's decision (one line each, never the text). Their information
// is off by default (warnings show); turn it on with
// QT_LOGGING_RULES="inkfold.quit.info=true;inkfold.instance.info=true;inkfold.host.info=true".

#include <QLoggingCategory>

namespace inkfold::host {

Q_DECLARE_LOGGING_CATEGORY(lcQuit)
Q_DECLARE_LOGGING_CATEGORY(lcInstance)
Q_DECLARE_LOGGING_CATEGORY(lcHost)

} // namespace inkfold::host
