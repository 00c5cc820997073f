#include "app/ui/LoadingPage.h"

#include <QEvent>
#include <QTimer>

namespace inkfold {

LoadingPage::LoadingPage(const QString &title, QWidget *parent) : OverlayPage(title, parent) {}

void LoadingPage::scheduleLoad()
{
    if (_pending)
        return;
    _pending = true;
    QTimer::singleShot(0, this, [this] {
        _pending = false;
        ++_loads;
        load();
        emit loadFinished();
    });
}

void LoadingPage::showEvent(QShowEvent *event)
{
    OverlayPage::showEvent(event);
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
