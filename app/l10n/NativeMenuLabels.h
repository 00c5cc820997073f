#pragma once
// The labels of the host's menus and window title, keyed by menu item identifier.

#include "app/l10n/generated/AppLocalizations.h"

#include <QString>
#include <utility>
#include <vector>

namespace inkfold {

// Ordered pairs of label key and label.
using NativeLabels = std::vector<std::pair<QString, QString>>;

// Label keys that start-up and the session add after the menu labels.
inline constexpr char kOpenLabelKey[] = "open";       // openApp
inline constexpr char kCaptureLabelKey[] = "capture"; // captureSelection
inline constexpr char kQuitLabelKey[] = "quit";       // quit
inline constexpr char kTooltipLabelKey[] = "tooltip"; // the display name; the host's window title

// The 53 menu labels, in menu order; appName is the product display name of the
// catalogue's language.
NativeLabels nativeMenuLabels(const AppLocalizations &l10n, const QString &appName);

} // namespace inkfold
