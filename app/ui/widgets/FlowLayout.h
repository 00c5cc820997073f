#pragma once
// A wrapping row: children stand side by side `spacing` apart and wrap into runs
// `runSpacing` apart when the width runs out. The horizontal part of the alignment places
// each run (left, centre, right); the vertical part places each child within its run
// (top, centre, bottom). Height follows the width.

#include <QLayout>
#include <QList>

#include <functional>

namespace inkfold {

class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8, int runSpacing = 4,
                        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
    ~FlowLayout() override;

    void setSpacing(int spacing) override;
    int spacing() const override { return _spacing; }
    void setRunSpacing(int runSpacing);
    int runSpacing() const { return _runSpacing; }
    void setFlowAlignment(Qt::Alignment alignment);
    Qt::Alignment flowAlignment() const { return _alignment; }

    // A row short of width folds its items rather than wrap: while `oneRunWidth()` (the
    // items' unfolded widths and the spacing between them) exceeds the width laid out,
    // `fold(true)` makes them narrower; `fold(false)` once they fit unfolded again.
    void setFolding(std::function<int()> oneRunWidth, std::function<void(bool)> fold);
    bool folded() const { return _folded; }

    // Puts a widget at `index` (appends when out of range).
    void insertWidget(int index, QWidget *widget);

    // QLayout
    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override { return int(_items.size()); }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays the items out in `rect`; places them when `apply`. Returns the height used.
    int doLayout(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> _items;
    int _spacing;
    int _runSpacing;
    Qt::Alignment _alignment;
    std::function<int()> _oneRunWidth;
    std::function<void(bool)> _fold;
    bool _folded = false;
};

} // namespace inkfold
