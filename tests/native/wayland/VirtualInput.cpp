/*
 * Drives a keyboard through a remote-desktop session on mutter's session-bus service. The
 * constructor creates a session, retrying while the compositor has not yet taken its bus name, and
 * then starts it. `key` sends one keysym press or release into that session, and `chord` wraps a
 * key's press and release inside a modifier's. The destructor stops the session. Each step is one
 * blocking bus call, and a failed create or start is kept in the error string that `ready` checks.
 */
#include "tests/native/wayland/VirtualInput.h"

#include "tests/native/x11/X11Session.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

using namespace std::chrono_literals;

namespace inkfold::test {

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kSessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");

QDBusMessage call(const QString &path, const QString &interface, const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    // A blocking call with a 5000 ms timeout: a compositor that does not answer gives back an
    // error message instead of stalling the test.
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

} // namespace

VirtualInput::VirtualInput()
{
    // The compositor takes its name on the bus shortly after its socket is up.
    QDBusMessage answer;
    waitUntil(
        [&] {
            // Until mutter owns its name this call fails, so the loop repeats it for up to 20 s.
            answer = call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kService, QStringLiteral("CreateSession"), {});
            return answer.type() == QDBusMessage::ReplyMessage;
        },
        20s);
    // After the wait runs out, `answer` holds the last failure, and its message becomes the error.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
        _error = QStringLiteral("CreateSession: ") + answer.errorMessage();
        return;
    }
    // The reply's first argument is the new session's object path; `key` and the destructor
    // address the session through it.
    _session = answer.arguments().constFirst().value<QDBusObjectPath>().path();
    answer = call(_session, kSessionInterface, QStringLiteral("Start"), {});
    if (answer.type() != QDBusMessage::ReplyMessage)
        _error = QStringLiteral("Start: ") + answer.errorMessage();
}

VirtualInput::~VirtualInput()
{
    // An empty path means `CreateSession` never answered, so there is nothing to stop; a session
    // whose `Start` failed is still stopped.
    if (!_session.isEmpty())
        call(_session, kSessionInterface, QStringLiteral("Stop"), {});
}

bool VirtualInput::key(quint32 keysym, bool pressed)
{
    if (!ready())
        return false;
    return call(_session, kSessionInterface, QStringLiteral("NotifyKeyboardKeysym"), {keysym, pressed}).type()
           == QDBusMessage::ReplyMessage;
}

bool VirtualInput::chord(quint32 modifier, quint32 keysym)
{
    bool ok = true;
    // `key` is evaluated before `&& ok`, so every press and release is still sent after an earlier
    // failure, and the modifier is never left held down. For example, chord(kAlt, kTab) sends Alt
    // down, Tab down, Tab up, Alt up.
    if (modifier)
        ok = key(modifier, true) && ok;
    ok = key(keysym, true) && ok;
    ok = key(keysym, false) && ok;
    if (modifier)
        ok = key(modifier, false) && ok;
    return ok;
}

} // namespace inkfold::test
