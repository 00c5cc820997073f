/*
 * Test harness for the desktop bridge. It builds a bridge on the host end of a link and records
 * every method the library side receives. It also sends requests from the library side and waits
 * for their answers. Waiting mixes the Qt event loop with a virtual clock: settle pumps events
 * until the link has nothing pending, and drive alternates events with the clock's next task until
 * a condition holds. Results from either awaited coroutines or callbacks are folded into an
 * Answer.
 */
#include "tests/native/DesktopWorld.h"

#include "app/support/Async.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <ostream>

namespace inkfold::test {

using namespace std::chrono_literals;

void PrintTo(const Answer &answer, std::ostream *os)
{
    // Prints an Answer in gtest messages; an error without a message shows "null".
    switch (answer.kind) {
    case Answer::Kind::Value:
        *os << "value " << answer.value.displayText().toStdString();
        break;
    case Answer::Kind::Error:
        *os << "error " << answer.code.toStdString() << " / " << answer.message.value_or("null").toStdString();
        break;
    case Answer::Kind::NotImplemented:
        *os << "not implemented";
        break;
    }
}

DesktopWorld::DesktopWorld()
{
    bridge = host::DesktopBridge::create(link.host(), window, application, desktop.desktop());
    programWindow = std::make_unique<BridgeWindow>(*bridge);
    application.setDelegate(delegate);
    application.setMainMenu(&menu);
    delegate->setMainWindow(programWindow.get());
    // Each received method goes both into received (names only) and into messages (with
    // arguments); a subclass can wrap this handler by capturing it.
    library.handler = [this](const QString &method, const EncodableMap &arguments) {
        received << method;
        messages.emplace_back(method, arguments);
    };
}

DesktopWorld::~DesktopWorld()
{
    // A paste attempt still waiting ends (and answers) within its second.
    desktop.clock.runUntilIdle();
    if (delegate)
        delegate->setMainWindow(nullptr);
    // Settling after the clock runs dry delivers the answers that the clock's last tasks produced.
    settle();
}

void DesktopWorld::introduce()
{
    // The call logs are cleared after initialization, so a test sees only what follows it.
    runUntilDone(library.initialize({}, Json::object()), 20s);
    settle();
    window->calls.clear();
    application.calls.clear();
    desktop.hotkeys.calls.clear();
    received.clear();
}

void DesktopWorld::settle()
{
    QElapsedTimer clock;
    clock.start();
    // Events are processed at least once, even when nothing is pending; the loop gives up after 20
    // s of real time.
    do {
        QCoreApplication::processEvents();
    } while ((link.pendingToHost() > 0 || link.pendingToLibrary() > 0) && clock.elapsed() < 20000);
}

Answer DesktopWorld::ask(const Request &request)
{
    Answer answer;
    try {
        // Channel errors and missing implementations thrown by the awaited task become Answers
        // instead of escaping the test.
        answer = Answer::of(runUntilDone(request(*this), 20s));
    } catch (const ChannelError &e) {
        answer = Answer{Answer::Kind::Error, {}, e.code, e.message};
    } catch (const MissingImplementation &) {
        answer = Answer::notImplemented();
    }
    settle();
    return answer;
}

DesktopWorld::Request DesktopWorld::typed(std::function<QCoro::Task<EncodableValue>(NativeDesktop &)> send)
{
    return [send](DesktopWorld &world) { return send(world.library); };
}

namespace {

QCoro::Task<EncodableValue> callOn(MethodChannel channel, QString method, EncodableValue argument)
{
    co_return co_await channel.call(method, argument);
}

} // namespace

DesktopWorld::Request DesktopWorld::raw(QString method, EncodableValue argument)
{
    // Method and argument are captured by value, so the returned request can run more than once.
    return [method, argument](DesktopWorld &world) {
        return callOn(MethodChannel(world.link.library(), NativeDesktop::channelName()), method, argument);
    };
}

QStringList DesktopWorld::takeReceived()
{
    settle();
    // Hands back the collected names and leaves received empty.
    return std::exchange(received, {});
}

bool DesktopWorld::drive(const std::function<bool()> &done, std::chrono::milliseconds realLimit)
{
    QElapsedTimer clock;
    clock.start();
    // Each round processes Qt events, then runs one task of the virtual clock. Only when the clock
    // had nothing to run and the condition still fails does it wait 2 ms of real time. It returns
    // false once realLimit is exceeded.
    while (!done()) {
        if (clock.elapsed() > realLimit.count())
            return false;
        QCoreApplication::processEvents();
        if (!desktop.clock.runNext() && !done()) {
            // Only the library's side has work (a server, a timer): wait for its events.
            QEventLoop wait;
            QTimer::singleShot(2, &wait, &QEventLoop::quit);
            wait.exec();
        }
    }
    return true;
}

std::shared_ptr<std::optional<Answer>> DesktopWorld::send(const QString &method, const EncodableValue &argument)
{
    // The shared slot outlives this call for the callback and stays empty until an answer lands.
    auto answer = std::make_shared<std::optional<Answer>>();
    MethodChannel(link.library(), NativeDesktop::channelName())
        .invokeMethod(method, argument, [answer](const MethodResult &result) {
            if (result.isSuccess())
                *answer = Answer::of(result.value());
            else if (result.isError())
                *answer = Answer::error(result.errorCode(), result.errorMessage().value_or(QString()));
            else
                *answer = Answer::notImplemented();
        });
    return answer;
}

Answer DesktopWorld::request(const QString &method, const EncodableValue &argument)
{
    const auto answer = send(method, argument);
    EXPECT_TRUE(drive([&] { return answer->has_value(); })) << "no answer to " << method.toStdString();
    settle();
    // When drive timed out with no answer, the result reads as not implemented.
    return answer->value_or(Answer::notImplemented());
}

void DesktopWorld::pressHotkey()
{
    ASSERT_EQ(desktop.hotkeys.registrations.size(), 1u) << "the hotkey is not registered";
    const auto &registration = desktop.hotkeys.registrations.begin()->second;
    EXPECT_TRUE(desktop.hotkeys.press(registration.keyCode, registration.modifiers));
    // The press queues work on the virtual clock; runNext runs only the next task, leaving later
    // steps for the test to drive.
    desktop.clock.runNext();
    settle();
}

// These overloads turn typed tasks into EncodableValue tasks; a task without a result answers an
// empty EncodableValue.
QCoro::Task<EncodableValue> answered(QCoro::Task<> task)
{
    co_await task;
    co_return EncodableValue();
}

QCoro::Task<EncodableValue> answered(QCoro::Task<EncodableMap> task)
{
    co_return EncodableValue(co_await task);
}

QCoro::Task<EncodableValue> answered(QCoro::Task<QString> task)
{
    co_return EncodableValue(co_await task);
}

} // namespace inkfold::test
