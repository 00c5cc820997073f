#pragma once
// A wrapping row (6 apart) of option buttons, one per value in the given order, at least
// 76 by 32 with corner radius 8. The selected one is filled (primary with on-primary text
// in the light theme, the secondary container with on-surface text in the dark one) and
// has a primary border; the others are transparent with on-surface text and an
// outline-variant border. Each button is checkable and checked when selected, and reads as
// a radio button: one of the row is chosen. Pressing one raises chosen(value), also when it is selected
// already; the owner sets the selection.

#include <QAbstractButton>
#include <QWidget>

#include <utility>
#include <vector>

namespace inkfold {

class FlowLayout;

class SegmentedOption : public QWidget
{
    Q_OBJECT
public:
    // Ordered pairs of value and label.
    using Options = std::vector<std::pair<QString, QString>>;

    explicit SegmentedOption(QWidget *parent = nullptr);

    // Keeps the buttons of values that stay (relabelled), adds and removes the others.
    void setOptions(const Options &options);
    void setSelected(const QString &value);
    const QString &selected() const { return _selected; }
    // The button of a value (objectName "option-" followed by the value).
    QAbstractButton *button(const QString &value) const;

signals:
    void chosen(const QString &value);

private:
    FlowLayout *_layout;
    std::vector<std::pair<QString, QAbstractButton *>> _buttons;
    QString _selected;
};

} // namespace inkfold
