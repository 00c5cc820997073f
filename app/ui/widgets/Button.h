#pragma once
// The push buttons of the screens in four kinds: text, outlined, filled and tonal filled.
// The application's style (ThemeStyle) paints the shape by kind; the button paints its content: an
// optional leading icon, the text and an optional shortcut after it, or under it when the
// button is folded or wraps. As with any push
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
    // Draws the shortcut on a line of its own under the text: a narrower button for a row
    // that is short of width. Keys written into the text after two spaces go under it alike,
    // in the text's font.
    void setShortcutBelow(bool below);
    bool shortcutBelow() const { return _below; }
    // Lets the button shrink below its natural width in a narrow container; the text then
    // wraps at word boundaries, the shortcut goes under it and the button grows higher.
    // Off by default: a button keeps its natural width.
    void setWraps(bool wraps);
    // The width with text and shortcut on one line, folded or not.
    int oneLineWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // How often the text and shortcut were measured.
    int measurements() const { return _size.measurements(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int horizontalPadding() const;
    int iconWidth() const;
    // The text and the shortcut as drawn on lines of their own.
    struct Stacked
    {
        QString text;
        QString shortcut;
        QFont shortcutFont;
    };
    Stacked stacked() const;
    // At this button width: the text's lines (wrapped when the button wraps), and the
    // whole block with the shortcut under them.
    QSize stackedText(int width) const;
    QSize stackedBlock(int width) const;
    bool stackedAt(int width) const;

    Variant _variant;
    QString _shortcut;
    std::optional<Icon> _icon;
    bool _below = false;
    bool _wraps = false;
    ShortcutTextSize _size;
};

// A widget's width with each button in it (itself, or the buttons its flow layouts hold,
// nested) showing its shortcut beside its text.
int oneLineWidth(const QWidget *widget);
// Puts the shortcut of each of those buttons under its text, or back beside it.
void setShortcutsBelow(QWidget *widget, bool below);

} // namespace inkfold
