#pragma once
// The running program over Qt. A termination answered "now" (or granted later) ends
// the event loop with QCoreApplication::exit(0). SIGTERM, SIGINT and SIGHUP become
// termination requests of the session: the signal handler only writes the signal's number into a
// pipe, whose reading end a socket notifier watches on the main thread. One instance
// at a time; its destruction puts the previous signal handlers back.

#include "native/platform/HostApplication.h"

#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <csignal>

class QSocketNotifier;

namespace inkfold::host {

class QtHostApplication final : public QObject, public HostApplication
{
    Q_OBJECT
public:
    QtHostApplication();
    ~QtHostApplication() override;

    void terminate(TerminationCause cause = TerminationCause::user) override;
    void replyToTermination(bool terminate) override;
    void reopen() override;

    QMenuBar *mainMenu() const override { return _menu; }
    void setMainMenu(QMenuBar *menu) override { _menu = menu; }

    // The signals that become termination requests.
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

    // The process is ending: exit(0) has been asked of the event loop.
    bool ending() const { return _ending; }

private:
    void readSignals();
    void end();

    int _pipe[2] = {-1, -1};
    QSocketNotifier *_notifier = nullptr;
    struct sigaction _previous[std::size(kSignals)] = {};
    bool _installed = false;
    bool _ending = false;
    QPointer<QMenuBar> _menu;
};

} // namespace inkfold::host
