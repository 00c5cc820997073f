#include "app/ui/ExternalLink.h"

#include "app/l10n/Localizations.h"
#include "app/ui/ExternalLinkCheck.h"
#include "app/ui/widgets/OverlayHost.h"

#include <QPointer>
#include <QWidget>

namespace inkfold {

QCoro::Task<> openExternalLink(QWidget *context, OpenUrl openUrl, QString link, QString uiLanguage)
{
    if (!isOpenableExternalLink(link))
        co_return;
    QPointer<QWidget> shown(context);
    bool refused = false;
    try {
        co_await openUrl(link);
    } catch (...) {
        refused = true;
    }
    // A closed dialog or page is hidden at once and deleted later: both count as gone.
    if (!refused || !shown || !shown->isVisible())
        co_return;
    if (OverlayHost *host = overlayHostOf(shown))
        host->showMessage(localizationsFor(uiLanguage)->couldNotOpenLink());
}

Completion<> pushLegalPage(QWidget *context, QWidget *page)
{
    if (OverlayHost *host = overlayHostOf(context))
        return host->showPage(page);
    // Without a host the page would open as a window of its own.
    qWarning("pushLegalPage: no overlay host holds the context");
    delete page;
    Completion<> none;
    none.complete();
    return none;
}

OverlayHost *overlayHostOf(QWidget *widget)
{
    if (auto *host = qobject_cast<OverlayHost *>(widget))
        return host;
    return OverlayHost::of(widget);
}

} // namespace inkfold
