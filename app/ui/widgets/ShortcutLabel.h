#pragma once
// A text followed, 6 pixels apart, by its shortcut ("Ctrl+Shift+T") in a smaller regular weight.
// The widget, and the measuring and painting that buttons share with it.

#include <QFont>
#include <QWidget>

#include <optional>

namespace inkfold {

struct ShortcutText
{
    QString text;
    QString shortcut;
    QFont font;
    QFont shortcutFont;

    static constexpr int kGap = 6;

    QSize size() const;
    // Centred vertically in `rect`, from its left edge.
    void paint(QPainter &painter, const QRect &rect, const QColor &color) const;

    bool operator==(const ShortcutText &other) const = default;
};

// A ShortcutText's size for a widget's size hint: measured (shaped) once per text, shortcut
// and fonts, and kept until one of them changes; layouts ask for hints again and again.
class ShortcutTextSize
{
public:
    QSize of(const ShortcutText &content) const;
    // How often it measured.
    int measurements() const { return _measurements; }

private:
    mutable std::optional<ShortcutText> _measured;
    mutable QSize _size;
    mutable int _measurements = 0;
};

class ShortcutLabel : public QWidget
{
    Q_OBJECT
public:
    // The text in `points` with `weight`, the shortcut in `shortcutPoints` regular.
    ShortcutLabel(const QString &text, const QString &shortcut, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return _content.text; }
    void setShortcut(const QString &shortcut);
    QString shortcut() const { return _content.shortcut; }
    void setTextStyle(double points, int weight = 400, double shortcutPoints = 10);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int measurements() const { return _size.measurements(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ShortcutText _content;
    ShortcutTextSize _size;
};

} // namespace inkfold
