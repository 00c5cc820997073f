/*
 * Provides LoadError, a centred message with a retry button, and LoadingPage, an overlay page
 * whose stack switches between a spinner, that error and whatever view a subclass shows once it
 * has loaded. A load runs through scheduleLoad, which queues a single zero-delay call to the
 * subclass's load and then emits loadFinished. The first show starts a load, and later locale or
 * palette changes repeat it. load reports its outcome through showLoadError or showLoaded, which
 * set the phase that subclasses check.
 */
#include "app/ui/LoadingPage.h"

#include "app/l10n/Localizations.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/Spinner.h"

#include <QEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace inkfold {

LoadError::LoadError(const QString &uiLanguage, std::function<void()> onRetry, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("load-error"));
    const auto strings = localizationsFor(uiLanguage);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addStretch(1);
    auto *text = new PlainLabel(strings->couldNotLoadDocument(), this);
    text->setObjectName(QStringLiteral("load-error-text"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    auto *retry = new Button(Button::Variant::Text, strings->retry(), this);
    retry->setObjectName(QStringLiteral("load-error-retry"));
    // onRetry is moved into the lambda, which holds it for as long as the connection lasts.
    connect(retry, &QAbstractButton::clicked, this, [onRetry = std::move(onRetry)] { onRetry(); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

LoadingPage::LoadingPage(const QString &title, const QString &uiLanguage, QWidget *parent) : OverlayPage(title, parent)
{
    setBackLabel(localizationsFor(uiLanguage)->back());
    _views = new QStackedWidget;
    _loading = new QWidget;
    _loading->setObjectName(QStringLiteral("legal-loading"));
    auto *column = new QVBoxLayout(_loading);
    column->addStretch(1);
    column->addWidget(new Spinner(36, 3, _loading), 0, Qt::AlignHCenter);
    column->addStretch(1);
    _views->addWidget(_loading);
    // Retry shows the spinner again and queues a fresh load.
    _error = new LoadError(uiLanguage, [this] {
        showLoading();
        scheduleLoad();
    });
    _views->addWidget(_error);
    showLoading();
}

void LoadingPage::scheduleLoad()
{
    // _pending merges requests made before the queued call runs: a palette change and a locale
    // change in one pass of the event loop give a single load.
    if (_pending)
        return;
    _pending = true;
    // Deferring to the event loop lets the show or change event finish first; because the timer is
    // bound to this page, the call does not run once the page is destroyed.
    QTimer::singleShot(0, this, [this] {
        // Cleared before load runs, so a request made during load queues another one.
        _pending = false;
        ++_loads;
        load();
        emit loadFinished();
    });
}

void LoadingPage::showLoading()
{
    _phase = Phase::Loading;
    _views->setCurrentWidget(_loading);
}

void LoadingPage::showLoadError()
{
    _phase = Phase::Failed;
    _views->setCurrentWidget(_error);
}

void LoadingPage::showLoaded(QWidget *view)
{
    _phase = Phase::Shown;
    // A view is added to the stack on its first use, so a subclass may pass any widget.
    if (_views->indexOf(view) < 0)
        _views->addWidget(view);
    _views->setCurrentWidget(view);
}

void LoadingPage::showEvent(QShowEvent *event)
{
    OverlayPage::showEvent(event);
    // Only the first show loads; later shows keep what was already loaded.
    if (_started)
        return;
    _started = true;
    scheduleLoad();
}

void LoadingPage::changeEvent(QEvent *event)
{
    OverlayPage::changeEvent(event);
    // Before the first show the page is only being put in place; that load comes anyway.
    if (_started && (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange))
        scheduleLoad();
}

} // namespace inkfold
