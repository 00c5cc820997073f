/*
 * Starts a real editor or browser as a child process in a scratch directory of its own and in its
 * own process group. It then reads the focused text through the accessibility layer and drives the
 * program with synthetic keys. The constructor writes the draft file, builds an isolated
 * environment and program-specific arguments, starts the process, and waits until a process of its
 * group is frontmost and the focused element shows the draft. Each query resolves the focused
 * element again for pid(). The key helpers then wait up to 20 s on those queries, on the
 * pasteboard or on the saved file.
 */
#include "tests/native/x11/apps/RealEditor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QUrl>

#include <csignal>
#include <unistd.h>

#include <xkbcommon/xkbcommon-keysyms.h>

using namespace std::chrono_literals;

// Firefox and LibreOffice end (killed by the tests) while libatspi still waits on calls
// of its own to them on their private connections: libdbus then keeps each such call and
// its time-out in a cycle nobody frees. Not ours to free; this program only.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:_dbus_pending_call_new_unlocked\nleak:_dbus_timeout_new\nleak:libdbus-1.so\n";
}

namespace inkfold::test {

namespace {

// A first start without pages, questions or reports of its own.
const char kFirefoxPreferences[] = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("signon.rememberSignons", false);
user_pref("accessibility.force_disabled", -1);
)";

// No tip of the day, no Java.
const char kWriterRegistry[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Java/VirtualMachine"><prop oor:name="Enable" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

// True only when the file opened and every byte was written, so a short write counts as a failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

const char *RealEditor::name(Program program)
{
    // These names are used in warnings. The empty string is returned only for a value outside the
    // enum.
    switch (program) {
    case Program::Mousepad:
        return "mousepad";
    case Program::Featherpad:
        return "featherpad";
    case Program::Firefox:
        return "firefox";
    case Program::Writer:
        return "writer";
    case Program::FirefoxPage:
        return "firefox_page";
    case Program::FirefoxRichText:
        return "firefox_rich_text";
    case Program::Kate:
        return "kate";
    case Program::Gedit:
        return "gedit";
    }
    return "";
}

QStringList RealEditor::prepareFirefox(QProcessEnvironment &environment, const QString &text, Program program)
{
    const QString profile = _dir.filePath(QStringLiteral("profile"));
    const QString page = _dir.filePath(QStringLiteral("page.html"));
    // Any failure returns an empty list, which makes the constructor stop before starting a
    // process.
    if (!QDir().mkpath(profile) || !writeFile(profile + QStringLiteral("/user.js"), kFirefoxPreferences))
        return {};
    QString paragraphs;
    // Each line becomes an escaped paragraph, so "a\nb<c" gives <p>a</p><p>b&lt;c</p>.
    for (const QString &line : text.split(QLatin1Char('\n')))
        paragraphs += QStringLiteral("<p>%1</p>").arg(line.toHtmlEscaped());
    QString body;
    switch (program) {
    case Program::FirefoxPage:
        // The middle line selected, as a user's three clicks would.
        body = paragraphs
               + QStringLiteral("<script>onload = () => { const r = document.createRange();"
                                " r.selectNodeContents(document.querySelectorAll('p')[1]);"
                                " getSelection().addRange(r); };</script>");
        break;
    case Program::FirefoxRichText:
        body = QStringLiteral("<div id=\"draft\" contenteditable=\"true\" autofocus>%1</div>").arg(paragraphs);
        break;
    // Program::Firefox puts the text in a focused textarea and follows it with a password input,
    // which inPasswordField can detect after a tab.
    default:
        body = QStringLiteral("<textarea id=\"draft\" rows=\"8\" cols=\"60\" autofocus>%1</textarea>"
                              "<p><input type=\"password\" id=\"secret\" value=\"hunter2\"></p>")
                   .arg(text.toHtmlEscaped());
        break;
    }
    if (!writeFile(page, QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>Draft</title>%1").arg(body).toUtf8()))
        return {};
    // GTK's accessibility bridge, which Firefox leaves off unless told.
    environment.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
    // A HOME under the scratch directory keeps per-user files out of the real home directory.
    environment.insert(QStringLiteral("HOME"), _dir.filePath(QStringLiteral("home")));
    // --no-remote and --new-instance keep the page from being handed to an instance that is
    // already running. The page is passed as a file URL.
    return {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("--profile"), profile,
            QUrl::fromLocalFile(page).toString()};
}

QStringList RealEditor::prepareWriter(QProcessEnvironment &environment)
{
    const QString user = _dir.filePath(QStringLiteral("office"));
    // The registry file goes under the user installation named by -env:UserInstallation, so its
    // first-start settings apply. The draft file is opened directly.
    if (!QDir().mkpath(user + QStringLiteral("/user"))
        || !writeFile(user + QStringLiteral("/user/registrymodifications.xcu"), kWriterRegistry))
        return {};
    environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("gtk3"));
    environment.insert(QStringLiteral("HOME"), _dir.filePath(QStringLiteral("home")));
    return {QStringLiteral("--writer"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
            QStringLiteral("--nolockcheck"), QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(user).toString(),
            _file};
}

RealEditor::RealEditor(Program program, const QString &text, SessionDesktop &desktop, Typist &typist)
    : _desktop(desktop)
    , _typist(typist)
    , _file(_dir.filePath(QStringLiteral("draft.txt")))
    , _ax(desktop.x11->desktop())
{
    QFile file(_file);
    // If the draft cannot be written, no process is started and _ready stays false.
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return;
    file.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A first start: no session to restore, no settings of an earlier test.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), _dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), _dir.filePath(QStringLiteral("cache")));
    // These variables are dropped because the child must not inherit them from the test process;
    // they change its toolkit platform, event loop or accessibility bridge.
    environment.remove(QStringLiteral("QT_NO_GLIB"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("NO_AT_BRIDGE"));
    QStringList arguments;
    QString programPath;
    switch (program) {
    case Program::Mousepad:
        programPath = QStringLiteral("mousepad");
        arguments = {QStringLiteral("--disable-server"), _file};
        break;
    case Program::Featherpad:
        programPath = QStringLiteral("featherpad");
        // Qt 5 joins the accessibility bus at start only when told to.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        arguments = {QStringLiteral("--standalone"), _file};
        break;
    case Program::Kate:
        programPath = QStringLiteral("kate");
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // An instance of its own, without the session of an earlier start.
        arguments = {QStringLiteral("--startanon"), _file};
        break;
    case Program::Gedit:
        programPath = QStringLiteral("gedit");
        arguments = {QStringLiteral("--standalone"), _file};
        break;
    case Program::Firefox:
    case Program::FirefoxPage:
    case Program::FirefoxRichText:
        programPath = QStringLiteral("firefox-esr");
        arguments = prepareFirefox(environment, text, program);
        break;
    case Program::Writer:
        programPath = QStringLiteral("soffice");
        arguments = prepareWriter(environment);
        break;
    }
    // Empty arguments mean a prepare step failed, since every other branch passes at least the
    // file.
    if (arguments.isEmpty())
        return;
    QDir().mkpath(_dir.filePath(QStringLiteral("home")));
    _process.setProcessEnvironment(environment);
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.setStandardOutputFile(QProcess::nullDevice());
    // A process group of its own: what it starts (Firefox's content processes) ends with it.
    _process.setChildProcessModifier([] { ::setpgid(0, 0); });
    _process.start(programPath, arguments);
    if (!_process.waitForStarted(60000)) {
        qWarning("%s did not start: %s", name(program), qPrintable(_process.errorString()));
        return;
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    // This equals the child's pid, which setpgid(0, 0) also made the id of its process group.
    const pid_t group = pid_t(_process.processId());
    QElapsedTimer clock;
    clock.start();
    // Records the frontmost application's pid when it belongs to the child's group, because the
    // window may be owned by a process the child started. The check then needs inFront() and the
    // focused text to equal the draft. For Writer, the first line alone also counts.
    const auto shows = [&] {
        const host::ApplicationRef front = _desktop.x11->applications().frontmost();
        if (front && ::getpgid(pid_t(front->pid())) == group)
            _windowPid = front->pid();
        if (!inFront())
            return false;
        const std::optional<QString> shown = this->text();
        return shown && (*shown == text || (program == Program::Writer && *shown == lines.front()));
    };
    // Writer moves its focus between panes for a while after it shows its window: ready
    // once the field has held it for half a second.
    QElapsedTimer held;
    _ready = waitUntil(
        [&] {
            // Any failed check restarts the half-second count, and the whole wait is limited to 90
            // s.
            if (!shows()) {
                held.invalidate();
                return false;
            }
            if (!held.isValid())
                held.start();
            return held.elapsed() >= 500;
        },
        90s);
    if (!_ready)
        qWarning("%s not ready after %lld ms (group %d, window of process %lld)", name(program),
                 qint64(clock.elapsed()), int(group), _windowPid);
}

RealEditor::~RealEditor()
{
    kill();
}

void RealEditor::kill()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    // The id is read before the kill, because processId() is 0 once the process has ended. The
    // negative pid then sends SIGKILL to the whole process group, so processes the child started
    // end too.
    const qint64 group = _process.processId();
    _process.kill();
    _process.waitForFinished(10000);
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
}

QString RealEditor::windowClass() const
{
    // This is whichever application is frontmost, which need not be this editor.
    const host::ApplicationRef front = _desktop.x11->applications().frontmost();
    return front ? front->bundleIdentifier() : QString();
}

bool RealEditor::inFront()
{
    const host::ApplicationRef front = _desktop.x11->applications().frontmost();
    return front && front->pid() == host::Pid(pid());
}

host::AxElement RealEditor::focused()
{
    // targetPid is set only for this one query and reset afterwards, so later queries through _ax
    // are not narrowed to this process.
    _ax.targetPid = host::Pid(pid());
    const host::AxElement element = _ax.focusedElement();
    _ax.targetPid.reset();
    return element;
}

std::optional<QString> RealEditor::text()
{
    const host::AxElement element = focused();
    return element ? _ax.stringAttribute(element, QStringLiteral("AXValue")) : std::nullopt;
}

std::optional<host::AxRange> RealEditor::selection()
{
    const host::AxElement element = focused();
    return element ? _ax.range(element) : std::nullopt;
}

std::optional<QString> RealEditor::selectedText()
{
    const host::AxElement element = focused();
    return element ? _ax.stringAttribute(element, QStringLiteral("AXSelectedText")) : std::nullopt;
}

bool RealEditor::inPasswordField()
{
    const host::AxElement element = focused();
    return element && _ax.stringAttribute(element, QStringLiteral("AXSubrole")) == QLatin1String("AXSecureTextField");
}

bool RealEditor::selectLine(int line, const QString &expected)
{
    _typist.chord({XKB_KEY_Control_L, XKB_KEY_Home});
    for (int i = 0; i < line; ++i)
        _typist.chord({XKB_KEY_Down});
    _typist.chord({XKB_KEY_Home});
    _typist.chord({XKB_KEY_Shift_L, XKB_KEY_End});
    _typist.sync();
    return waitUntil([&] { return selectedText() == expected; }, 20s);
}

bool RealEditor::showsWholeText(const QString &expected)
{
    // The whole text is read back by copying Ctrl+A's selection to the pasteboard, which replaces
    // what the pasteboard held before.
    _typist.chord({XKB_KEY_Control_L, XKB_KEY_a});
    _typist.chord({XKB_KEY_Control_L, XKB_KEY_c});
    _typist.sync();
    // An application may end the copied text with a line break of its own.
    return waitUntil(
        [&] {
            const std::optional<QString> copied = _desktop.x11->pasteboard().string();
            return copied && (*copied == expected || *copied == expected + QLatin1Char('\n'));
        },
        20s);
}

void RealEditor::tab(bool backward)
{
    if (backward)
        _typist.chord({XKB_KEY_Shift_L, XKB_KEY_Tab});
    else
        _typist.chord({XKB_KEY_Tab});
    _typist.sync();
}

bool RealEditor::waitForText(const QString &expected)
{
    return waitUntil([&] { return text() == expected; }, 20s);
}

// Moves from the document start with start presses of Right, then extends with length presses of
// Shift+Right. On "hello world", select(2, 3) expects the range {2, 3}, covering "llo".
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
    // The bytes are decoded as UTF-8. The result is none only when the file cannot be opened.
    return QString::fromUtf8(file.readAll());
}

bool RealEditor::savesAs(const QString &expected)
{
    // Ctrl+S saves into the draft file passed at start, and the file is then reread until it
    // matches.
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
