/*
 * Fails initialize on request by taking the next scripted outcome: a text throws a StateError
 * after failureDelay, while none forwards to the wrapped channel. Each step is logged with the
 * hotkey's keyCode.
 */
#include "tests/session/FailingDesktop.h"

#include "app/support/Failure.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

namespace inkfold::test {

QCoro::Task<EncodableMap> FailingDesktop::initialize(QStringList excludedApps, Json hotkey)
{
    // -1 stands in the log when the hotkey has no keyCode.
    const QString key = QString::number(hotkey.value("keyCode", -1));
    events << QStringLiteral("start ") + key;
    std::optional<QString> failure;
    if (!failures.empty()) {
        failure = failures.front();
        failures.pop_front();
    }
    if (failure) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(failureDelay);
        co_await qCoro(timer).waitForTimeout();
        events << QStringLiteral("fail ") + key;
        throw StateError(*failure);
    }
    EncodableMap answer = co_await _inner.initialize(excludedApps, hotkey);
    events << QStringLiteral("end ") + key;
    co_return answer;
}

} // namespace inkfold::test
