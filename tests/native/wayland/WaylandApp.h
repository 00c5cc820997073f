#pragma once
// An application from Debian as a native Wayland client in the test's session: started
// without DISPLAY (GTK on its wayland backend), with folders of its own, and driven
// through the accessibility bus, since nothing can type into another Wayland client.

#include "native/Ax.h"
#include "native/platform/wayland/WaylandDesktop.h"

#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace inkfold::test {

// What a start needs besides the program and its arguments.
struct WaylandAppExtras
{
    // The name of the file that "%f" names.
    QString fileName = QStringLiteral("draft.txt");
    // More files, by their path in the application's own folder ("%d").
    QMap<QString, QString> files;
    QMap<QString, QString> environment;
};

class WaylandApp
{
public:
    using Extras = WaylandAppExtras;

    // Starts the program; "%f" in the arguments becomes the path of a file holding
    // fileText, "%d" the application's own folder. Waits until its window is the active
    // one and it has a focused element.
    WaylandApp(host::WaylandDesktop &desktop, const QString &program, QStringList arguments,
               const QString &fileText = QString(), const Extras &extras = {});
    ~WaylandApp();
    WaylandApp(const WaylandApp &) = delete;
    WaylandApp &operator=(const WaylandApp &) = delete;

    bool ready() const { return _ready; }
    qint64 pid() const { return _process.processId(); }
    bool inFront();

    // Its focused element and what it holds now.
    host::AxElement focused();
    std::optional<QString> text();
    std::optional<host::AxRange> selection();
    bool waitForText(const QString &expected);
    // Selects in the focused element (length 0: the caret at start) through the bus,
    // and waits until it shows that selection.
    bool select(int start, int length);
    // The range replaced by the text through the focused element's EditableText, with
    // no check before or after (the bare edit a Replace ends with). Does not wait for
    // the result.
    bool editDirectly(int start, int length, const QString &text);
    // Gives the focus to the descendant of its active window with this accessible name,
    // and waits until it has it.
    bool focus(const QString &name);
    // Ends the process now.
    void kill();

private:
    host::WaylandDesktop &_desktop;
    QTemporaryDir _dir;
    QProcess _process;
    host::Ax _ax;
    bool _ready = false;
};

} // namespace inkfold::test
