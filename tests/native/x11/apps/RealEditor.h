#pragma once
// An editor from Debian as the application the user works in: mousepad (GTK 3) or
// featherpad (Qt 5, started with accessibility on), opened on a file of its own with a
// configuration folder of its own, driven by keys typed on the X server.

#include "native/Ax.h"
#include "tests/native/x11/X11Session.h"

#include <QProcess>
#include <QTemporaryDir>

#include <optional>

namespace inkfold::test {

class RealEditor
{
public:
    enum class Program { Mousepad, Featherpad };
    static const char *name(Program program);

    // Starts the editor on a file holding the text and waits until it is in front with
    // the text readable through the accessibility bus.
    RealEditor(Program program, const QString &text, SessionDesktop &desktop, Typist &typist);
    ~RealEditor();
    RealEditor(const RealEditor &) = delete;
    RealEditor &operator=(const RealEditor &) = delete;

    bool ready() const { return _ready; }
    qint64 pid() const { return _process.processId(); }
    QString windowClass() const;

    // Its text field as the accessibility bus shows it now.
    std::optional<QString> text();
    std::optional<host::AxRange> selection();
    // Waits until the field shows this text.
    bool waitForText(const QString &expected);
    // Selects with the keyboard: to the start, right to `start`, then with Shift over
    // `length` characters; waits until the field shows that selection.
    bool select(int start, int length);
    // Saves with Ctrl+S and waits until the file holds the text.
    bool savesAs(const QString &expected);
    // Waits until the editor is in front again.
    bool inFront();
    // Ends the process now.
    void kill();

private:
    std::optional<QString> fileText() const;

    SessionDesktop &_desktop;
    Typist &_typist;
    QTemporaryDir _dir;
    QString _file;
    QProcess _process;
    host::Ax _ax;
    bool _ready = false;
};

} // namespace inkfold::test
