#pragma once
// The desktop channel with initialize calls that fail on request; everything else goes
// to the real channel. Records when each initialize starts and ends.

#include "app/services/platform/DesktopIntegration.h"

#include <QStringList>
#include <chrono>
#include <deque>
#include <optional>

namespace inkfold::test {

class FailingDesktop final : public DesktopIntegration
{
public:
    explicit FailingDesktop(DesktopIntegration &inner) : _inner(inner) {}

    // One entry per initialize call, in call order: none passes it on, a text fails it
    // with that message after `failureDelay`. Calls beyond the list pass.
    std::deque<std::optional<QString>> failures;
    std::chrono::milliseconds failureDelay{0};
    // "start <keyCode>", "end <keyCode>" or "fail <keyCode>", in the order they happened.
    QStringList events;

    QCoro::Task<EncodableMap> initialize(QStringList excludedApps, Json hotkey) override;
    QCoro::Task<QString> paste(QString text, Capture capture) override { return _inner.paste(text, capture); }
    QCoro::Task<> pin(bool pinned) override { return _inner.pin(pinned); }
    QCoro::Task<> hide() override { return _inner.hide(); }
    QCoro::Task<> show() override { return _inner.show(); }
    QCoro::Task<> quit() override { return _inner.quit(); }
    QCoro::Task<> cancelQuit() override { return _inner.cancelQuit(); }
    QCoro::Task<> localize(LabelList labels) override { return _inner.localize(std::move(labels)); }
    QCoro::Task<> growHeight(double points) override { return _inner.growHeight(points); }
    QCoro::Task<> openUrl(QString url) override { return _inner.openUrl(url); }
    QCoro::Task<> excludeModelBackups(QString folder) override { return _inner.excludeModelBackups(folder); }
    QCoro::Task<> invoke(QString method, EncodableValue argument = {}) override
    {
        return _inner.invoke(method, argument);
    }

private:
    DesktopIntegration &_inner;
};

} // namespace inkfold::test
