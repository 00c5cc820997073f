#pragma once
// An application from Debian as the one the user works in: mousepad or gedit (GTK 3),
// featherpad or Kate (Qt 5, started with accessibility on), Firefox ESR (a local page with a text area and
// a password field; a page of plain paragraphs, which takes no text; or a contenteditable
// element whose lines are paragraphs, as a web mail's body) or LibreOffice Writer (each
// line a paragraph), each on a file and
// with a profile of its own, driven by keys typed on the X server. Everything it starts
// ends with it.

#include "native/Ax.h"
#include "tests/native/x11/X11Session.h"

#include <QProcess>
#include <QTemporaryDir>

#include <optional>

namespace inkfold::test {

class RealEditor
{
public:
    enum class Program { Mousepad, Featherpad, Firefox, Writer, FirefoxPage, FirefoxRichText, Kate, Gedit };
    static const char *name(Program program);

    // Starts the editor on a file holding the text and waits until it is in front with
    // its focused field readable through the accessibility bus (in Writer: the first
    // paragraph).
    RealEditor(Program program, const QString &text, SessionDesktop &desktop, Typist &typist);
    ~RealEditor();
    RealEditor(const RealEditor &) = delete;
    RealEditor &operator=(const RealEditor &) = delete;

    bool ready() const { return _ready; }
    // The process that owns its window (Writer's launcher restarts the program once on a
    // new profile: a process of its group).
    qint64 pid() const { return _windowPid > 0 ? _windowPid : _process.processId(); }
    QString windowClass() const;

    // Its focused field as the accessibility bus shows it now.
    std::optional<QString> text();
    std::optional<host::AxRange> selection();
    std::optional<QString> selectedText();
    // The focused field is a password field.
    bool inPasswordField();
    // Selects a whole line (0 the first) with the keyboard and waits until the field
    // shows it selected.
    bool selectLine(int line, const QString &expected);
    // The whole document equals the text: selected all and copied by the application
    // itself (Ctrl+A, Ctrl+C), read from the clipboard.
    bool showsWholeText(const QString &expected);
    // Moves the focus with Tab or Shift+Tab.
    void tab(bool backward = false);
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
    // Its focused element, asked of its process.
    host::AxElement focused();
    QStringList prepareFirefox(QProcessEnvironment &environment, const QString &text, Program program);
    QStringList prepareWriter(QProcessEnvironment &environment);

    SessionDesktop &_desktop;
    Typist &_typist;
    QTemporaryDir _dir;
    QString _file;
    QProcess _process;
    host::Ax _ax;
    bool _ready = false;
    qint64 _windowPid = 0;
};

} // namespace inkfold::test
