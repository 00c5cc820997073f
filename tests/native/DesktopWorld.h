#pragma once
// The library's NativeDesktop and the host's real desktop bridge over an in-process link,
// on the in-memory desktop, window and application, with the quit handshake's delegate
// on the desktop's virtual clock. Channel traffic runs on Qt's event loop; the clock
// moves only when a test pumps it.

#include "native/AppDelegate.h"
#include "native/DesktopBridge.h"
#include "native/MainMenu.h"
#include "native/platform/memory/MemoryDesktop.h"
#include "native/platform/memory/MemoryHostApplication.h"
#include "native/platform/memory/MemoryWindow.h"

#include "app/services/platform/NativeDesktop.h"
#include "channel/MessengerLink.h"

#include <QStringList>
#include <chrono>
#include <memory>
#include <vector>
#include <functional>
#include <optional>

namespace inkfold::test {

// The program's window as the delegate sees it: everything goes to the bridge.
class BridgeWindow final : public host::ProgramWindow
{
public:
    explicit BridgeWindow(host::DesktopBridge &bridge) : _bridge(bridge) {}
    bool canHandOffQuit() const override { return _bridge.initialized(); }
    void requestQuit(host::TerminationCause cause = host::TerminationCause::user) override
    {
        _bridge.requestQuit(cause);
    }
    void reopen() override { _bridge.show(); }

private:
    host::DesktopBridge &_bridge;
};

// One answer of the host as the library sees it.
struct Answer
{
    enum class Kind { Value, Error, NotImplemented };
    Kind kind = Kind::Value;
    EncodableValue value;
    QString code;
    std::optional<QString> message;

    static Answer of(EncodableValue v) { return {Kind::Value, std::move(v), {}, {}}; }
    static Answer error(QString code, QString message) { return {Kind::Error, {}, std::move(code), std::move(message)}; }
    static Answer notImplemented() { return {Kind::NotImplemented, {}, {}, {}}; }
    bool operator==(const Answer &) const = default;
};
void PrintTo(const Answer &answer, std::ostream *os);

struct DesktopWorld
{
    DesktopWorld();
    ~DesktopWorld();

    // The library introduces itself with nothing configured; the records start afresh.
    void introduce();
    // Runs the link until nothing is on its way in either direction.
    void settle();
    // A request of the library, sent through NativeDesktop or directly on the channel,
    // and the host's answer.
    using Request = std::function<QCoro::Task<EncodableValue>(DesktopWorld &world)>;
    Answer ask(const Request &request);
    static Request typed(std::function<QCoro::Task<EncodableValue>(NativeDesktop &library)> send);
    static Request raw(QString method, EncodableValue argument = {});
    // The messages the library received since the last call.
    QStringList takeReceived();

    // --- Host and library together ---
    // Alternates the library's side (Qt events: the link, servers, timers) with the
    // host's virtual clock, moved to its next task each time, until done holds; false
    // when realLimit passed first. Host sleeps never run Qt events.
    bool drive(const std::function<bool()> &done, std::chrono::milliseconds realLimit = std::chrono::seconds(20));
    // Sends a request on the library's end and answers where the answer will land.
    std::shared_ptr<std::optional<Answer>> send(const QString &method, const EncodableValue &argument = {});
    // Sends the request and drives both sides until it is answered.
    Answer request(const QString &method, const EncodableValue &argument = {});
    // The user presses the registered hotkey and the host handles the press.
    void pressHotkey();

    MessengerLink link;
    host::MemoryDesktop desktop;
    std::shared_ptr<host::MemoryWindow> window = std::make_shared<host::MemoryWindow>();
    host::MemoryHostApplication application{desktop.clock};
    std::shared_ptr<host::AppDelegate> delegate = host::AppDelegate::create(application, desktop.clock);
    host::MainMenu menu;
    std::shared_ptr<host::DesktopBridge> bridge;
    std::unique_ptr<BridgeWindow> programWindow;
    NativeDesktop library{link.library(), desktop.pasteboard};
    // Methods the library received, in order.
    QStringList received;
    // The same messages with their arguments, never taken.
    std::vector<std::pair<QString, EncodableMap>> messages;
};

// Adapters from the library's typed operations to one answer value.
QCoro::Task<EncodableValue> answered(QCoro::Task<> task);
QCoro::Task<EncodableValue> answered(QCoro::Task<EncodableMap> task);
QCoro::Task<EncodableValue> answered(QCoro::Task<QString> task);

} // namespace inkfold::test
