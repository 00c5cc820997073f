#pragma once
// A keyboard and a pointer made through GNOME's compositor's remote-desktop interface
// (org.gnome.Mutter.RemoteDesktop on the session bus), as a user's: under mutter no
// window becomes active until an input device exists. The session lasts as long as this
// object (and this process's bus connection).

#include <QString>

namespace inkfold::test {

class VirtualInput
{
public:
    // Keysyms (X11's numbering, as the interface takes them).
    static constexpr quint32 kShift = 0xffe1;
    static constexpr quint32 kControl = 0xffe3;
    static constexpr quint32 kAlt = 0xffe9;
    static constexpr quint32 kTab = 0xff09;
    static constexpr quint32 kReturn = 0xff0d;

    VirtualInput();
    ~VirtualInput();
    VirtualInput(const VirtualInput &) = delete;
    VirtualInput &operator=(const VirtualInput &) = delete;

    // The session started; else why not.
    bool ready() const { return _error.isEmpty(); }
    QString error() const { return _error; }

    bool key(quint32 keysym, bool pressed);
    // The key pressed and let go while the modifier is held (0: none).
    bool chord(quint32 modifier, quint32 keysym);

private:
    QString _session;
    QString _error;
};

} // namespace inkfold::test
