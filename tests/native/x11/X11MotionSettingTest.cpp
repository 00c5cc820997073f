// The desktop's animation setting on a real X server: this test acts as the XSettings
// manager (a window owning _XSETTINGS_S<screen> with the settings in its property), as
// GNOME's settings daemon does, and changes the setting under the reader.
#include "native/platform/x11/X11Connection.h"
#include "native/platform/x11/X11MotionSetting.h"
#include "tests/native/x11/X11Session.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <cstdlib>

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
