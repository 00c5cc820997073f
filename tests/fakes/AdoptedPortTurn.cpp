/*
 * Takes an exclusive flock on a fixed lock file in the temp directory when constructed and
 * releases it in the destructor, so the lock is held for the object's lifetime.
 */
#include "tests/fakes/AdoptedPortTurn.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace inkfold::test {

AdoptedPortTurn::AdoptedPortTurn()
{
    // Every test process builds the same path, so they all contend for the one lock.
    const QByteArray file = QFile::encodeName(QDir::tempPath() + QStringLiteral("/inkfold-tests-adopted-port.lock"));
    _fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (_fd < 0) {
        ADD_FAILURE() << "cannot open " << file.constData();
        return;
    }
    // flock blocks until the lock is free; only an interrupt by a signal retries, and any other
    // error leaves the loop without the lock.
    while (::flock(_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

AdoptedPortTurn::~AdoptedPortTurn()
{
    // When open failed there is no lock to release.
    if (_fd >= 0) {
        ::flock(_fd, LOCK_UN);
        ::close(_fd);
    }
}

} // namespace inkfold::test
