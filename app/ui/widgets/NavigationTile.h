#pragma once
// A row that leads somewhere: an optional 24-point leading icon, a title with an optional
// muted subtitle below it (both plain text, wrapped), and a trailing icon (a chevron
// unless told otherwise). The whole row is one button: a click, or Space with the focus,
// raises clicked(). Hover, and focus reached from the keyboard, tint it.

#include "app/ui/widgets/Icons.h"

#include <QAbstractButton>

#include <optional>

namespace inkfold {

class PlainLabel;

class NavigationTile : public QAbstractButton
{
    Q_OBJECT
public:
    // Where the title starts when the row has a leading icon: 16 + 24 + 12.
    static constexpr int kTextIndent = 52;

    NavigationTile(std::optional<Icon> leading, const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return text(); }
    // Empty hides the subtitle.
    void setSubtitle(const QString &subtitle);
    QString subtitle() const;
    // None leaves the end of the row empty.
    void setTrailingIcon(std::optional<Icon> icon);
    std::optional<Icon> trailingIcon() const { return _trailing; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // The rectangle the texts take in a row of `width`.
    int textLeft() const;
    int textWidth(int width) const;
    int textHeight(int width) const;
    void place();

    std::optional<Icon> _leading;
    std::optional<Icon> _trailing;
    PlainLabel *_title;
    PlainLabel *_subtitle;
    bool _hovered = false;
    // Focus reached by Tab shows; focus left by a click does not.
    bool _keyboardFocus = false;
};

} // namespace inkfold
