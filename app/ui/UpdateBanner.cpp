#include "app/ui/UpdateBanner.h"

#include "app/l10n/Localizations.h"
#include "app/support/Launch.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/OverlayHost.h"
#include "app/ui/widgets/PlainText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace inkfold {

UpdateBanner::UpdateBanner(Completion<std::optional<ReleaseUpdate>> update, QString uiLanguage, OpenUrl openUrl,
                           QWidget *parent)
    : QWidget(parent), _uiLanguage(std::move(uiLanguage)), _openUrl(std::move(openUrl))
{
    setObjectName(QStringLiteral("update-banner"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 8, 4);
    column->setSpacing(4);
    // The version comes from the release feed: plain text only.
    _text = new PlainLabel(QString(), this);
    _text->setObjectName(QStringLiteral("update-text"));
    _text->setWordWrap(true);
    column->addWidget(_text);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    _later = new Button(Button::Variant::Text, QString(), this);
    _later->setObjectName(QStringLiteral("update-later"));
    _download = new Button(Button::Variant::Text, QString(), this);
    _download->setObjectName(QStringLiteral("update-download"));
    actions->addWidget(_later);
    actions->addWidget(_download);
    column->addLayout(actions);

    connect(_later, &QAbstractButton::clicked, this, [this] {
        _dismissed = true;
        refresh();
    });
    connect(_download, &QAbstractButton::clicked, this, [this] { launch(QStringLiteral("update-download"), download()); });

    refresh();
    // Not a coroutine waiting on the check: one still suspended when the program quits (or
    // resumed on a turn that never comes) would outlive everything that could end it. The
    // check holds only a guarded pointer; the release is read on a later turn, if the banner
    // is still there.
    _update = std::move(update);
    if (_update.isCompleted()) {
        releaseSettled();
        return;
    }
    _update.onSettled([self = QPointer<UpdateBanner>(this)] {
        if (self)
            QMetaObject::invokeMethod(self, &UpdateBanner::releaseSettled, Qt::QueuedConnection);
    });
}

void UpdateBanner::setUiLanguage(const QString &uiLanguage)
{
    _uiLanguage = uiLanguage;
    refresh();
}

void UpdateBanner::releaseSettled()
{
    // A failed check leaves no trace.
    const std::optional<ReleaseUpdate> *release = _update.value();
    if (!release || !*release || _release)
        return;
    _release = **release;
    refresh();
    if (shown())
        emit releaseShown();
}

QCoro::Task<> UpdateBanner::download()
{
    if (!shown())
        co_return;
    QPointer<UpdateBanner> self(this);
    const QString url = _release->url.toString();
    bool failed = false;
    try {
        co_await _openUrl(url);
    } catch (...) {
        failed = true;
    }
    if (!failed || !self || !shown())
        co_return;
    if (OverlayHost *host = OverlayHost::of(this))
        host->showMessage(localizationsFor(_uiLanguage)->couldNotOpenLink());
}

void UpdateBanner::refresh()
{
    const auto strings = localizationsFor(_uiLanguage);
    _later->setText(strings->later());
    _download->setText(strings->download());
    if (_release)
        _text->setText(strings->updateAvailable(_release->version));
    // A banner without a parent would open as a window of its own.
    if (!shown())
        hide();
    else if (parentWidget())
        show();
}

bool UpdateBanner::event(QEvent *event)
{
    // A release that was known before the banner had a place shows once it has one.
    if (event->type() == QEvent::ParentChange)
        refresh();
    return QWidget::event(event);
}

void UpdateBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ColorScheme &c = Theme::active().colors;
    painter.fillRect(rect(), c.surfaceContainerLow);
    painter.fillRect(QRect(0, height() - 1, width(), 1), c.outlineVariant);
}

} // namespace inkfold
