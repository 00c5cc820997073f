/*
 * NativeDesktop owns a MethodChannel under a fixed name and holds a reference to a clipboard.
 * paste uses that clipboard when a capture cannot go back to the host. receive becomes the
 * channel's call handler only through initialize, and the destructor clears it. The messenger and
 * the clipboard must outlive the object.
 */
#pragma once
// DesktopIntegration over the desktop channel to the host program.

#include "app/services/platform/Clipboard.h"
#include "app/services/platform/DesktopIntegration.h"
#include "channel/MethodChannel.h"

namespace inkfold {

class NativeDesktop final : public DesktopIntegration
{
public:
    // The host program must register its channel under this exact name.
    static QString channelName() { return QStringLiteral("inkFold.inkFold/desktop"); }

    // Starts in the set-up phase: only "quit" is handled (answered with quit()).
    NativeDesktop(BinaryMessenger &messenger, Clipboard &clipboard);
    ~NativeDesktop() override;

    QCoro::Task<EncodableMap> initialize(QStringList excludedApps, Json hotkey) override;
    QCoro::Task<QString> paste(QString text, Capture capture) override;
    QCoro::Task<> pin(bool pinned) override;
    QCoro::Task<> hide() override;
    QCoro::Task<> show() override;
    QCoro::Task<> quit() override;
    QCoro::Task<> cancelQuit() override;
    QCoro::Task<> localize(LabelList labels) override;
    QCoro::Task<> growHeight(double points) override;
    QCoro::Task<> openUrl(QString url) override;
    QCoro::Task<> excludeModelBackups(QString modelFolder) override;
    QCoro::Task<> invoke(QString method, EncodableValue argument = {}) override;

private:
    void installReceiver();
    void receive(const MethodCall &call, const MethodReply &reply);

    MethodChannel _channel;
    // Not owned; it must outlive this object.
    Clipboard &_clipboard;
};

} // namespace inkfold
