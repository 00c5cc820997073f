#pragma once
// Whether a drawn state shows every text whole: each visible label's and button's text
// fits the widget's contents rectangle as its font measures it (wrapped where the label
// wraps, in the label's own line heights), a button is as wide as it asks or, when it
// wraps, shows its wrapped lines whole (an elided text is cut), an empty field's hint fits the field, the first
// card of a result list shows whole, and each label and button lies inside its parent,
// unless a scroll area shows the parent. What does not fit is listed, one line each,
// naming the widget.

#include <QSize>
#include <QStringList>

class QWidget;

namespace inkfold::screenshots {

QStringList cutTexts(QWidget *root);

// The sizes every state is checked at: the pictures' size, the window's first size, and
// the smallest the window allows (its minimum less a menu bar).
inline constexpr QSize kCheckedSizes[] = {{960, 720}, {1040, 650}, {540, 470}};

} // namespace inkfold::screenshots
