#include "tests/native/x11/apps/RealEditor.h"

#include <QFile>
#include <QProcessEnvironment>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace std::chrono_literals;

namespace inkfold::test {

const char *RealEditor::name(Program program)
{
    return program == Program::Mousepad ? "mousepad" : "featherpad";
}

RealEditor::RealEditor(Program program, const QString &text, SessionDesktop &desktop, Typist &typist)
    : _desktop(desktop)
    , _typist(typist)
    , _file(_dir.filePath(QStringLiteral("draft.txt")))
    , _ax(desktop.x11->desktop())
{
    QFile file(_file);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return;
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A first start: no session to restore, no settings of an earlier test.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), _dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), _dir.filePath(QStringLiteral("cache")));
    environment.remove(QStringLiteral("QT_NO_GLIB"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    QStringList arguments;
    QString programPath;
    if (program == Program::Mousepad) {
        programPath = QStringLiteral("mousepad");
        arguments = {QStringLiteral("--disable-server"), _file};
    } else {
        programPath = QStringLiteral("featherpad");
        // Qt 5 joins the accessibility bus at start only when told to.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        arguments = {QStringLiteral("--standalone"), _file};
    }
    _process.setProcessEnvironment(environment);
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.setStandardOutputFile(QProcess::nullDevice());
    _process.start(programPath, arguments);
    if (!_process.waitForStarted(10000))
        return;
    _ready = waitUntil([&] { return inFront() && this->text() == text; }, 30s);
}

RealEditor::~RealEditor()
{
    kill();
}

void RealEditor::kill()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.kill();
    _process.waitForFinished(10000);
}

QString RealEditor::windowClass() const
{
    const host::ApplicationRef front = _desktop.x11->applications().frontmost();
    return front ? front->bundleIdentifier() : QString();
}

bool RealEditor::inFront()
{
    const host::ApplicationRef front = _desktop.x11->applications().frontmost();
    return front && front->pid() == host::Pid(pid());
}

std::optional<QString> RealEditor::text()
{
    _ax.targetPid = host::Pid(pid());
    const host::AxElement element = _ax.focusedElement();
    _ax.targetPid.reset();
    return element ? _ax.stringAttribute(element, QStringLiteral("AXValue")) : std::nullopt;
}

std::optional<host::AxRange> RealEditor::selection()
{
    _ax.targetPid = host::Pid(pid());
    const host::AxElement element = _ax.focusedElement();
    _ax.targetPid.reset();
    return element ? _ax.range(element) : std::nullopt;
}

bool RealEditor::waitForText(const QString &expected)
{
    return waitUntil([&] { return text() == expected; }, 20s);
}

bool RealEditor::select(int start, int length)
{
    _typist.chord({XKB_KEY_Control_L, XKB_KEY_Home});
    for (int i = 0; i < start; ++i)
        _typist.chord({XKB_KEY_Right});
    for (int i = 0; i < length; ++i)
        _typist.chord({XKB_KEY_Shift_L, XKB_KEY_Right});
    _typist.sync();
    return waitUntil([&] { return selection() == host::AxRange{start, length}; }, 20s);
}

std::optional<QString> RealEditor::fileText() const
{
    QFile file(_file);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

bool RealEditor::savesAs(const QString &expected)
{
    _typist.chord({XKB_KEY_Control_L, XKB_KEY_s});
    _typist.sync();
    // An editor may end the file with a line break of its own.
    return waitUntil(
        [&] {
            const std::optional<QString> saved = fileText();
            return saved && (*saved == expected || *saved == expected + QLatin1Char('\n'));
        },
        20s);
}

} // namespace inkfold::test
