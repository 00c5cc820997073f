// The desktop's motion settings on a real X server: this test acts as the XSettings
// manager (a window owning _XSETTINGS_S<screen> with the settings in its property), as
// GNOME's settings daemon does, and changes the setting under the reader; then xsettingsd
// serves them to the busy marks, the caret's blink and the theme's fade.
#include "native/CaretBlink.h"
#include "native/platform/x11/X11Connection.h"
#include "native/platform/x11/X11MotionSetting.h"
#include "tests/native/x11/X11Session.h"

#include "app/ui/Theme.h"
#include "app/ui/ThemeFade.h"
#include "app/ui/widgets/Motion.h"
#include "app/ui/widgets/MotionClock.h"
#include "app/ui/widgets/Spinner.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QStyleHints>
#include <QHBoxLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

using namespace inkfold;
using namespace inkfold::host;
using namespace inkfold::test;

namespace {

// An XSettings list with one integer, least significant byte first.
QByteArray settingsWith(const QByteArray &name, qint32 value)
{
    // The first byte is the byte order, where 0 means least significant byte first. The other
    // three bytes of the four-byte lead are unused.
    QByteArray bytes(4, '\0');
    // Appends a 32-bit value little-endian, to match the byte-order byte of 0 written above.
    auto u32 = [&bytes](quint32 v) {
        const quint32 e = qToLittleEndian(v);
        bytes.append(reinterpret_cast<const char *>(&e), 4);
    };
    u32(1); // serial
    u32(1); // one setting
    bytes.append('\0'); // integer
    // An unused byte between the setting's type and its two-byte name length.
    bytes.append('\0');
    const quint16 length = qToLittleEndian(quint16(name.size()));
    bytes.append(reinterpret_cast<const char *>(&length), 2);
    bytes.append(name);
    // Pads the name to a multiple of four bytes. "Gtk/EnableAnimations" has 20 bytes and gets (4 -
    // 0) % 4 = 0; "Net/ThemeName" has 13 and gets (4 - 1) % 4 = 3.
    bytes.append((4 - name.size() % 4) % 4, '\0');
    u32(1); // last change
    // The cast keeps a negative value's bits, which a reader reading a signed 32-bit integer turns
    // back into the same number.
    u32(quint32(value));
    return bytes;
}

// A settings manager on a connection of its own.
class Manager
{
public:
    explicit Manager(int screen)
    {
        // Opens a connection of its own on the display named by DISPLAY, so the selection owner is
        // a different client from the reader under test.
        _c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data;
        _window = xcb_generate_id(_c);
        // A 1×1 input-only child of the first screen's root, never mapped. It exists only to own
        // the selection and carry the settings property.
        xcb_create_window(_c, XCB_COPY_FROM_PARENT, _window, root->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // One selection per screen: for screen 0 the name is "_XSETTINGS_S0".
        _selection = atom("_XSETTINGS_S" + QByteArray::number(screen));
        _settings = atom("_XSETTINGS_SETTINGS");
    }
    ~Manager()
    {
        xcb_destroy_window(_c, _window);
        xcb_flush(_c);
        xcb_disconnect(_c);
    }

    void publish(const QByteArray &bytes)
    {
        // Replace mode, so each publish overwrites the whole previous list. The type atom is the
        // property's own name, and format 8 makes the length a count of bytes.
        xcb_change_property(_c, XCB_PROP_MODE_REPLACE, _window, _settings, _settings, 8, quint32(bytes.size()),
                            bytes.constData());
        // The property is written before ownership is taken, so a reader that finds an owner also
        // finds its list.
        xcb_set_selection_owner(_c, _window, _selection, XCB_CURRENT_TIME);
        // Waits for the server to have handled these requests before the test asks the reader.
        sync();
    }
    void leave()
    {
        // Giving the selection to no window makes the reader find no manager at all.
        xcb_set_selection_owner(_c, XCB_WINDOW_NONE, _selection, XCB_CURRENT_TIME);
        sync();
    }

private:
    xcb_atom_t atom(const QByteArray &name)
    {
        // An only_if_exists of 0 creates the atom if the server lacks it. A failed request leaves
        // the reply null, which becomes XCB_ATOM_NONE.
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, quint16(name.size()), name.constData()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return atom;
    }
    // GetInputFocus is used as a round trip: its reply comes only after every earlier request on
    // this connection was processed.
    void sync() { std::free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr)); }

    xcb_connection_t *_c;
    xcb_window_t _window;
    xcb_atom_t _selection;
    xcb_atom_t _settings;
};

} // namespace

TEST(X11MotionSetting, ReadsTheManagersSettingAsItChanges)
{
    SessionDesktop desktop;
    ASSERT_TRUE(desktop.x11);
    X11MotionSetting &setting = desktop.x11->motion();
    // Before any manager owns the selection, both questions answer "nothing said".
    EXPECT_EQ(setting.animationsEnabled(), std::nullopt) << "no manager: the desktop says nothing";
    EXPECT_FALSE(setting.reducedMotion());

    // The manager claims the selection for the screen the reader's connection is on, otherwise the
    // reader would not see it.
    Manager manager(desktop.x11->connection().screen());
    manager.publish(settingsWith("Gtk/EnableAnimations", 0));
    EXPECT_EQ(setting.animationsEnabled(), false);
    EXPECT_TRUE(setting.reducedMotion());

    manager.publish(settingsWith("Gtk/EnableAnimations", 1));
    EXPECT_EQ(setting.animationsEnabled(), true) << "read anew at each question";

    // A well-formed list whose only setting has another name.
    manager.publish(settingsWith("Net/ThemeName", 1));
    EXPECT_EQ(setting.animationsEnabled(), std::nullopt) << "a manager without the setting";

    // Eight bytes, short of the twelve-byte header that holds the serial and the count.
    manager.publish(QByteArray("\x05garbage"));
    EXPECT_EQ(setting.animationsEnabled(), std::nullopt) << "a list that does not read";

    manager.leave();
    EXPECT_EQ(setting.animationsEnabled(), std::nullopt);
}

namespace {

// xsettingsd, the settings manager many desktops without GNOME run, serving one config file;
// it reads the file again on SIGHUP. It ends with the test.
class SettingsDaemon
{
public:
    // Delegates to the config constructor with a single line setting Gtk/EnableAnimations to 1 or
    // 0.
    explicit SettingsDaemon(bool animations) : SettingsDaemon(animationsLine(animations)) {}
    explicit SettingsDaemon(const QByteArray &config)
    {
        // The file is written before the start, so the daemon reads it at launch.
        write(config);
        _process.setProcessChannelMode(QProcess::ForwardedChannels);
        // The start is asynchronous; started() waits for it.
        _process.start(QStringLiteral("xsettingsd"), {QStringLiteral("-c"), configPath()});
    }
    ~SettingsDaemon()
    {
        // Kills the daemon and waits for it, so it does not outlive the test.
        _process.kill();
        _process.waitForFinished(10000);
    }
    bool started() { return _process.waitForStarted(10000); }
    void change(bool animations) { change(animationsLine(animations)); }
    void change(const QByteArray &config)
    {
        // Rewrites the file first, so the SIGHUP makes the daemon reload the new contents.
        write(config);
        ::kill(pid_t(_process.processId()), SIGHUP);
    }

private:
    static QByteArray animationsLine(bool animations)
    {
        return animations ? "Gtk/EnableAnimations 1\n" : "Gtk/EnableAnimations 0\n";
    }
    QString configPath() const { return _dir.filePath(QStringLiteral("xsettingsd.conf")); }
    void write(const QByteArray &config)
    {
        QFile file(configPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(config);
    }

    // Declared before _process, so the process is destroyed before the folder holding its config
    // is removed.
    QTemporaryDir _dir;
    QProcess _process;
};

} // namespace

// With a real settings manager: animations off, a result's spinner and a running bar stand
// still (the clock ticks on for a spinner that started before); on again, the next start moves.
TEST(X11MotionSetting, BusyMarksStandStillWhileTheManagerTurnsAnimationsOff)
{
    SessionDesktop desktop;
    ASSERT_TRUE(desktop.x11);
    X11MotionSetting &setting = desktop.x11->motion();
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    // Created and shown before the reduced-motion query is installed, so it starts moving.
    auto *before = new Spinner(14, 2);
    layout->addWidget(before);
    window.show();
    ASSERT_TRUE(before->moving());

    // Routes the widgets' reduced-motion question to the desktop's setting as the reader sees it.
    motion::setReducedQuery([&setting] { return setting.reducedMotion(); });
    // A scope guard whose deleter clears the query on every way out of the test, ASSERT returns
    // included. The non-null pointer is what makes the deleter run.
    const std::unique_ptr<void, void (*)(void *)> unset(&setting, [](void *) { motion::setReducedQuery({}); });
    SettingsDaemon daemon(false);
    ASSERT_TRUE(daemon.started());
    // The daemon publishes asynchronously; polling waits until its value reaches the reader.
    ASSERT_TRUE(waitUntil([&] { return setting.animationsEnabled() == false; }));

    auto *spinner = new Spinner(14, 2);
    auto *bar = new LinearProgress;
    layout->addWidget(spinner);
    layout->addWidget(bar);
    spinner->show();
    bar->show();
    const int spinnerPhase = spinner->phase();
    const int barPhase = bar->phase();
    int ticks = 0;
    // Counts ticks of the shared clock. Three ticks with unchanged phases show that the clock runs
    // while the new marks hold still.
    const QMetaObject::Connection counting
        = QObject::connect(&MotionClock::shared().timer(), &QTimer::timeout, [&ticks] { ++ticks; });
    EXPECT_TRUE(waitUntil([&] { return ticks >= 3; }));
    EXPECT_FALSE(spinner->moving());
    EXPECT_FALSE(bar->moving());
    EXPECT_EQ(spinner->phase(), spinnerPhase);
    EXPECT_EQ(bar->phase(), barPhase);
    // The spinner started before the change keeps moving.
    EXPECT_TRUE(before->moving());

    daemon.change(true);
    ASSERT_TRUE(waitUntil([&] { return setting.animationsEnabled() == true; }));
    // Hiding and showing again is a new start, which asks the setting anew.
    spinner->hide();
    spinner->show();
    EXPECT_TRUE(spinner->moving());
    EXPECT_TRUE(waitUntil([&] { return spinner->phase() != spinnerPhase; }));
    // Disconnected so the lambda, which refers to the local ticks, is not called after the test
    // ends.
    QObject::disconnect(counting);
}

// GNOME's cursor-blink switch and blink time, as a manager publishes them: the caret stops
// blinking, blinks at the desktop's pace, and keeps Qt's own blink where the desktop says
// nothing.
TEST(X11MotionSetting, TheCaretBlinksAsTheManagerSays)
{
    SessionDesktop desktop;
    ASSERT_TRUE(desktop.x11);
    X11MotionSetting &setting = desktop.x11->motion();
    QStyleHints *hints = QGuiApplication::styleHints();
    const int own = hints->cursorFlashTime();
    const std::unique_ptr<QStyleHints, void (*)(QStyleHints *)> restore(hints, [](QStyleHints *h) {
        h->setCursorFlashTime(1000);
    });
    // The rows expect flash times of 0 and 600; Qt's own time must differ from both, or a row
    // could pass without follow() doing anything.
    ASSERT_NE(own, 0);
    ASSERT_NE(own, 600);

    // follow() is called after each change; the test then checks the flash time it left in the
    // style hints.
    CaretBlink caret(setting);
    EXPECT_EQ(setting.caretBlinkCycle(), std::nullopt) << "no manager: the desktop says nothing";
    EXPECT_EQ(hints->cursorFlashTime(), own);

    // The switch is off while a time is given, and the cycle read is 0 ms.
    SettingsDaemon daemon(QByteArray("Net/CursorBlink 0\nNet/CursorBlinkTime 1200\n"));
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(waitUntil([&] { return setting.caretBlinkCycle() == std::chrono::milliseconds(0); }));
    caret.follow();
    EXPECT_EQ(hints->cursorFlashTime(), 0) << "a caret that does not blink";

    // Each row holds a config, the cycle the reader should report and the flash time follow()
    // should set. A nullopt cycle leaves Qt's own flash time, as in the third row.
    const struct
    {
        const char *name;
        QByteArray config;
        std::optional<std::chrono::milliseconds> cycle;
        int flash;
    } rows[] = {
        {"blinking at the desktop's pace", "Net/CursorBlink 1\nNet/CursorBlinkTime 600\n",
         std::chrono::milliseconds(600), 600},
        {"a pace without the switch", "Net/CursorBlinkTime 1600\n", std::chrono::milliseconds(1600), 1600},
        {"the switch on without a pace", "Net/CursorBlink 1\n", std::nullopt, own},
        {"off again", "Net/CursorBlink 0\n", std::chrono::milliseconds(0), 0},
        {"neither", "Gtk/EnableAnimations 1\n", std::nullopt, own},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        daemon.change(row.config);
        // Waits for the reload to reach the reader before follow(), which would otherwise apply
        // the previous config.
        ASSERT_TRUE(waitUntil([&] { return setting.caretBlinkCycle() == row.cycle; }));
        caret.follow();
        EXPECT_EQ(hints->cursorFlashTime(), row.flash);
    }
}

// The theme's fade with a real settings manager: animations off, the theme changes at once
// with no picture of the old look over the window; on again, the old look fades out.
TEST(X11MotionSetting, TheThemeChangesWithoutAFadeWhileTheManagerTurnsAnimationsOff)
{
    SessionDesktop desktop;
    ASSERT_TRUE(desktop.x11);
    X11MotionSetting &setting = desktop.x11->motion();
    motion::setReducedQuery([&setting] { return setting.reducedMotion(); });
    // The guard also puts the light theme back, so later tests start from it.
    const std::unique_ptr<void, void (*)(void *)> unset(&setting, [](void *) {
        motion::setReducedQuery({});
        applyTheme(themeFor(Brightness::Light));
    });
    QWidget root;
    root.resize(320, 200);
    root.show();
    // The fade is a QLabel child of the window named "theme-fade". Its absence means no fade is
    // showing.
    auto fade = [&root] { return root.findChild<QLabel *>(QStringLiteral("theme-fade")); };

    SettingsDaemon daemon(false);
    ASSERT_TRUE(daemon.started());
    ASSERT_TRUE(waitUntil([&] { return setting.animationsEnabled() == false; }));
    // With animations off, the theme is applied at once and no label is made, despite the 100 ms
    // asked for.
    applyThemeWithFade(&root, themeFor(Brightness::Dark), std::chrono::milliseconds(100));
    EXPECT_EQ(Theme::active().brightness, Brightness::Dark);
    EXPECT_EQ(fade(), nullptr) << "no fade with animations off";

    daemon.change(true);
    ASSERT_TRUE(waitUntil([&] { return setting.animationsEnabled() == true; }));
    applyThemeWithFade(&root, themeFor(Brightness::Light), std::chrono::milliseconds(100));
    EXPECT_EQ(Theme::active().brightness, Brightness::Light);
    EXPECT_NE(fade(), nullptr) << "the old look fades out";
    // The label goes away once the 100 ms fade has run.
    EXPECT_TRUE(waitUntil([&] { return fade() == nullptr; })) << "and goes";
}
