#pragma once
// The push buttons of the screens in four kinds: text, outlined, filled and tonal filled.
// The theme's style sheet paints the shape by kind; the button paints its content: an
// optional leading icon, the text and an optional shortcut after it. As with any push
// button, "&" in the text marks a mnemonic: "&&" shows one "&" (escapeMnemonics). Enter
// presses it as Space does; the focus shows as a ring along the pill.

#include "app/ui/widgets/Icons.h"
#include "app/ui/widgets/ShortcutLabel.h"

#include <QPushButton>

#include <optional>

namespace inkfold {

class Button : public QPushButton
{
    Q_OBJECT
public:
    enum class Variant { Text, Outlined, Filled, Tonal };

    explicit Button(Variant variant, const QString &text = {}, QWidget *parent = nullptr);

    Variant variant() const { return _variant; }
    // Drawn after the text, 6 pixels apart, in 10 points regular.
    void setShortcutText(const QString &shortcut);
    QString shortcutText() const { return _shortcut; }
    void setLeadingIcon(std::optional<Icon> icon);
    // Lets the button shrink below its natural width in a narrow container; the text then
    // ends in an ellipsis and the whole text is the tooltip. Off by default: a button keeps
    // its natural width.
    void setElidable(bool elidable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // How often the text and shortcut were measured.
    int measurements() const { return _size.measurements(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int horizontalPadding() const;
    void syncElidedToolTip();

    Variant _variant;
    QString _shortcut;
    std::optional<Icon> _icon;
    bool _elidable = false;
    // The tooltip is ours, set while the text is elided.
    bool _elidedToolTip = false;
    ShortcutTextSize _size;
};

} // namespace inkfold
