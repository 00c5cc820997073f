#include "app/ui/LoadingPage.h"

#include "app/ui/widgets/Spinner.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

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

QWidget *LoadingPage::makeLoadingView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("legal-loading"));
    auto *column = new QVBoxLayout(view);
    column->addStretch(1);
    column->addWidget(new Spinner(36, 3, view), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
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
