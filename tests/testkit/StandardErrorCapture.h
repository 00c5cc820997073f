#pragma once
// The process's standard error, caught in a file for as long as a capture lives: what code
// under test writes there straight to the descriptor (not through Qt's handler) can be read.

#include <QByteArray>
#include <QTemporaryFile>

namespace inkfold::test {

class StandardErrorCapture
{
public:
    StandardErrorCapture();
    // Puts the standard error back.
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    // Everything written so far.
    QByteArray text();

private:
    QTemporaryFile _file;
    int _saved = -1;
};

} // namespace inkfold::test
