#pragma once
// Relabels a menu bar from the label map the library sends. An item's identifier is
// its action's objectName (for a submenu, that of its menuAction()); an item whose
// identifier has a label gets it as its text, and a submenu's title follows its item.
// Every submenu is walked. Nothing else changes: no text is ever cleared or defaulted,
// and shortcuts, check states, actions and order stay as they are.

#include <QMap>
#include <QString>

class QMenu;
class QMenuBar;

namespace inkfold::host::NativeMenuLocalization {

// In full screen, the item "nativeFullScreen" takes the label of "nativeExitFullScreen".
void apply(const QMap<QString, QString> &labels, QMenuBar &menuBar, bool fullScreen);
void apply(const QMap<QString, QString> &labels, QMenu &menu, bool fullScreen);

// The label as an action's text: "&" would mark a mnemonic, so it is doubled.
QString actionText(const QString &label);

} // namespace inkfold::host::NativeMenuLocalization
