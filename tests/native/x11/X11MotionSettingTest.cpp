// The desktop's animation setting on a real X server: this test acts as the XSettings
// manager (a window owning _XSETTINGS_S<screen> with the settings in its property), as
// GNOME's settings daemon does, and changes the setting under the reader.
#include "native/platform/x11/X11Connection.h"
#include "native/platform/x11/X11MotionSetting.h"
#include "tests/native/x11/X11Session.h"

#include "app/ui/widgets/Motion.h"
#include "app/ui/widgets/MotionClock.h"
#include "app/ui/widgets/Spinner.h"

#include <QFile>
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
    QByteArray bytes(4, '\0');
    auto u32 = [&bytes](quint32 v) {
        const quint32 e = qToLittleEndian(v);
        bytes.append(reinterpret_cast<const char *>(&e), 4);
    };
    u32(1); // serial
    u32(1); // one setting
    bytes.append('\0'); // integer
    bytes.append('\0');
    const quint16 length = qToLittleEndian(quint16(name.size()));
    bytes.append(reinterpret_cast<const char *>(&length), 2);
    bytes.append(name);
    bytes.append((4 - name.size() % 4) % 4, '\0');
    u32(1); // last change
    u32(quint32(value));
    return bytes;
}

// A settings manager on a connection of its own.
class Manager
{
public:
    explicit Manager(int screen)
    {
        _c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data;
        _window = xcb_generate_id(_c);
        xcb_create_window(_c, XCB_COPY_FROM_PARENT, _window, root->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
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
        xcb_change_property(_c, XCB_PROP_MODE_REPLACE, _window, _settings, _settings, 8, quint32(bytes.size()),
                            bytes.constData());
        xcb_set_selection_owner(_c, _window, _selection, XCB_CURRENT_TIME);
        sync();
    }
    void leave()
    {
        xcb_set_selection_owner(_c, XCB_WINDOW_NONE, _selection, XCB_CURRENT_TIME);
        sync();
    }

private:
    xcb_atom_t atom(const QByteArray &name)
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(_c, xcb_intern_atom(_c, 0, quint16(name.size()), name.constData()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return atom;
    }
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
    EXPECT_EQ(setting.animationsEnabled(), std::nullopt) << "no manager: the desktop says nothing";
    EXPECT_FALSE(setting.reducedMotion());

    Manager manager(desktop.x11->connection().screen());
    manager.publish(settingsWith("Gtk/EnableAnimations", 0));
    EXPECT_EQ(setting.animationsEnabled(), false);
    EXPECT_TRUE(setting.reducedMotion());

    manager.publish(settingsWith("Gtk/EnableAnimations", 1));
    EXPECT_EQ(setting.animationsEnabled(), true) << "read anew at each question";

    manager.publish(settingsWith("Net/ThemeName", 1));
    EXPECT_EQ(setting.animationsEnabled(), std::nullopt) << "a manager without the setting";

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
    explicit SettingsDaemon(bool animations)
    {
        write(animations);
        _process.setProcessChannelMode(QProcess::ForwardedChannels);
        _process.start(QStringLiteral("xsettingsd"), {QStringLiteral("-c"), config()});
    }
    ~SettingsDaemon()
    {
        _process.kill();
        _process.waitForFinished(10000);
    }
    bool started() { return _process.waitForStarted(10000); }
    void change(bool animations)
    {
        write(animations);
        ::kill(pid_t(_process.processId()), SIGHUP);
    }

private:
    QString config() const { return _dir.filePath(QStringLiteral("xsettingsd.conf")); }
    void write(bool animations)
    {
        QFile file(config());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(animations ? "Gtk/EnableAnimations 1\n" : "Gtk/EnableAnimations 0\n");
    }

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
    auto *before = new Spinner(14, 2);
    layout->addWidget(before);
    window.show();
    ASSERT_TRUE(before->moving());

    motion::setReducedQuery([&setting] { return setting.reducedMotion(); });
    const std::unique_ptr<void, void (*)(void *)> unset(&setting, [](void *) { motion::setReducedQuery({}); });
    SettingsDaemon daemon(false);
    ASSERT_TRUE(daemon.started());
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
    const QMetaObject::Connection counting
        = QObject::connect(&MotionClock::shared().timer(), &QTimer::timeout, [&ticks] { ++ticks; });
    EXPECT_TRUE(waitUntil([&] { return ticks >= 3; }));
    EXPECT_FALSE(spinner->moving());
    EXPECT_FALSE(bar->moving());
    EXPECT_EQ(spinner->phase(), spinnerPhase);
    EXPECT_EQ(bar->phase(), barPhase);
    EXPECT_TRUE(before->moving());

    daemon.change(true);
    ASSERT_TRUE(waitUntil([&] { return setting.animationsEnabled() == true; }));
    spinner->hide();
    spinner->show();
    EXPECT_TRUE(spinner->moving());
    EXPECT_TRUE(waitUntil([&] { return spinner->phase() != spinnerPhase; }));
    QObject::disconnect(counting);
}
