#pragma once
// Where Tab goes. Qt's own focus chain follows the order in which widgets were made and
// reparented, which is not the order a screen is read in once rows are reordered, cards
// come and go and panels move. The reading order is the order of the layouts: a widget,
// then its layout's items in order, depth first; children outside any layout follow, top
// to bottom, then left to right. A scroll area counts with its content only, so neither it
// nor its bars take a turn; a text view counts as itself.

#include <QList>

class QWidget;

namespace inkfold {

// Every widget under `scope` (itself first) in reading order.
QList<QWidget *> readingOrder(QWidget *scope);
// Whether Tab stops on the widget: it takes the focus by Tab, hands it to no proxy, and is
// enabled and shown within `scope`.
bool isTabStop(const QWidget *widget, const QWidget *scope);
// The Tab stops under `scope` in reading order.
QList<QWidget *> tabStops(QWidget *scope);
// Moves the focus from the focus widget to the next (or previous) Tab stop of `scope` in
// reading order, wrapping at either end, and scrolls every scroll area on the way so that
// the new focus shows. False when `scope` has no stop.
bool moveFocusInReadingOrder(QWidget *scope, bool next);

} // namespace inkfold
