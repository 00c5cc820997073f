#pragma once
// The two ways out of a legal text or the about dialog: a link to the outside world,
// handed to the desktop, and a full-window page above whatever is open (the dialog it came
// from stays below it; closing the page returns there).

#include "app/support/Completion.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace inkfold {

class OverlayHost;

// Opens an address with the desktop (NativeDesktop::openUrl); throws when it is refused.
using OpenUrl = std::function<QCoro::Task<>(QString)>;

// Hands `link` to openUrl, exactly as written, when it parses strictly as an https or
// mailto address; anything else is ignored without a message. When the desktop refuses,
// "Could not open the link." shows at the bottom of the window, but only while `context`
// (the dialog or page the link was in) is still shown.
QCoro::Task<> openExternalLink(QWidget *context, OpenUrl openUrl, QString link, QString uiLanguage);

// Shows `page` as a full-window page of the overlay host that holds `context` (or is it),
// above everything open there; the host owns it from now on. Completes when it closes.
Completion<> pushLegalPage(QWidget *context, QWidget *page);

// The overlay host that is `widget` or holds it, or null.
OverlayHost *overlayHostOf(QWidget *widget);

} // namespace inkfold
