/*
 * Turns termination signals into termination requests on the main thread through a self-pipe. The
 * handler writes each signal's number as one byte. The notifier calls readSignals, which drains
 * those bytes and calls terminate once per byte. terminate asks the delegate, and end() marks
 * _ending and asks the event loop for exit(0).
 */
#include "native/platform/qt/QtHostApplication.h"

#include "native/HostLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace inkfold::host {

namespace {

// The pipe's writing end, for the signal handler. A lock-free atomic is safe to read there.
std::atomic<int> gSignalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onTerminationSignal(int signal)
{
    // errno is saved and restored because write may change it under the interrupted code.
    const int saved = errno;
    const int fd = gSignalPipe.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe already holds requests enough; the byte may be dropped.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

QtHostApplication::QtHostApplication()
{
    // Non-blocking, so the handler drops a byte rather than stalling on a full pipe, and
    // readSignals stops once the pipe is empty. On failure no handlers are installed and the
    // signals keep their previous behaviour.
    if (::pipe2(_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcQuit, "no pipe for termination signals: %s", std::strerror(errno));
        _pipe[0] = _pipe[1] = -1;
        return;
    }
    _notifier = new QSocketNotifier(_pipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &QtHostApplication::readSignals);
    // The writing end is published before the handlers are installed, so a signal that comes at
    // once finds a valid descriptor.
    gSignalPipe.store(_pipe[1]);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &_previous[i]);
    _installed = true;
}

// The previous handlers come back before the descriptor is cleared and the pipe closed, so no
// handler of ours writes to a closed descriptor.
QtHostApplication::~QtHostApplication()
{
    if (_installed) {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &_previous[i], nullptr);
    }
    gSignalPipe.store(-1);
    delete _notifier;
    for (int fd : _pipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void QtHostApplication::readSignals()
{
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(_pipe[0], bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        // An empty pipe (EAGAIN) or a closed one gives n <= 0 and ends the drain.
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            qCInfo(lcQuit, "signal %d: termination requested", int(bytes[i]));
            // Each byte is one request, so two signals mean two calls to terminate.
            terminate(TerminationCause::session);
        }
    }
}

void QtHostApplication::terminate(TerminationCause cause)
{
    const std::shared_ptr<ApplicationDelegate> target = delegate();
    // Without a delegate the loop ends at once; any reply other than Now waits for
    // replyToTermination.
    if (!target || target->applicationShouldTerminate(cause) == TerminateReply::Now)
        end();
}

void QtHostApplication::replyToTermination(bool terminate)
{
    if (terminate)
        end();
}

void QtHostApplication::reopen()
{
    if (const std::shared_ptr<ApplicationDelegate> target = delegate())
        target->applicationShouldHandleReopen();
}

void QtHostApplication::end()
{
    // Logged only on the first call; repeated requests still ask for exit.
    if (!_ending)
        qCInfo(lcQuit, "exiting with 0");
    _ending = true;
    QCoreApplication::exit(0);
}

} // namespace inkfold::host
