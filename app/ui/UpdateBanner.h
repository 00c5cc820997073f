#pragma once
// The banner at the top of the writing screen that offers a newer release. It waits for
// the release check of this start and takes no space at all while that is pending, when it
// found nothing or failed, and after "Later" (for the rest of the run). With a release it
// shows "Version {version} is available." with "Later" and "Download" always below. When
// the address cannot be opened it shows "Could not open the link." at the bottom of the
// window, once per press and only while the banner is still shown.

#include "app/services/UpdateService.h"
#include "app/support/Completion.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

namespace inkfold {

class Button;
class PlainLabel;

class UpdateBanner : public QWidget
{
    Q_OBJECT
public:
    // Opens an address with the desktop (NativeDesktop::openUrl); throws when refused.
    using OpenUrl = std::function<QCoro::Task<>(QString)>;

    UpdateBanner(Completion<std::optional<ReleaseUpdate>> update, QString uiLanguage, OpenUrl openUrl,
                 QWidget *parent = nullptr);

    void setUiLanguage(const QString &uiLanguage);
    const std::optional<ReleaseUpdate> &release() const { return _release; }
    bool dismissed() const { return _dismissed; }
    bool shown() const { return _release.has_value() && !_dismissed; }

signals:
    // A release arrived and the banner shows it.
    void releaseShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void releaseSettled();
    QCoro::Task<> download();
    void refresh();

    Completion<std::optional<ReleaseUpdate>> _update;
    QString _uiLanguage;
    OpenUrl _openUrl;
    std::optional<ReleaseUpdate> _release;
    bool _dismissed = false;
    PlainLabel *_text;
    Button *_later;
    Button *_download;
};

} // namespace inkfold
