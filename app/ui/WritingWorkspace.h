#pragma once
// The writing screen's vertical layout. Five children at the full width: the controls, the
// tools and run bar and the footer take the height they need (S in total); of the free
// height F = H - S the input editor gets
//     h = max(40.6·s + 24, min(F / 2, F - 160·s))
// and the results r = max(160·s, F - h), so the two share the free height equally, the
// results never fall below 160·s and the input never below two lines (the 24 of padding
// does not scale). When that does not fit, the workspace grows past H and its scroll view
// scrolls. H and s come from outside through setMetrics; a width change relays out the
// children through height-for-width. When the input child is taller than its editor box
// (a frame with room above its border for a floating label), that room is added to the
// input's minimum, so the box still holds two lines.

#include <QLayout>
#include <QScrollArea>

#include <array>

namespace inkfold {

struct WorkspaceHeights
{
    double input = 0;
    double results = 0;
};

// The input's and the results' heights for the height H available, the sum S of the
// other three children and the text scale s; `inputChrome` is what the input child needs
// beyond its editor box.
WorkspaceHeights workspaceHeights(double maxHeight, double fixedHeights, double textScale, double inputChrome = 0);

class WritingWorkspace : public QLayout
{
    Q_OBJECT
public:
    enum Slot { Controls = 0, Input = 1, Tools = 2, Results = 3, Footer = 4 };
    static constexpr double kTwoLineInput = 40.6;
    static constexpr double kInputPadding = 24;
    static constexpr double kMinResultsHeight = 160;

    explicit WritingWorkspace(QWidget *parent = nullptr);
    ~WritingWorkspace() override;

    // Puts a widget into one of the five places (replacing what was there).
    void setWidget(Slot slot, QWidget *widget);
    QWidget *slotWidget(Slot slot) const;

    // Stores H and s and asks for a new layout when either differs; returns whether it did.
    bool setMetrics(double maxHeight, double textScale);
    double maxHeight() const { return _maxHeight; }
    double textScale() const { return _textScale; }
    double minResultsHeight() const { return _minResultsHeight; }
    // The input child's height beyond its editor box, counted in the input's minimum; asks
    // for a new layout when it changes.
    void setInputChrome(double chrome);
    double inputChrome() const { return _inputChrome; }

    // The five heights for a width, in slot order, before rounding.
    std::array<double, 5> heightsFor(int width) const;

    // QLayout
    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect &rect) override;

private:
    static double naturalHeight(QLayoutItem *item, int width);

    std::array<QLayoutItem *, 5> _items{};
    double _maxHeight = 0;
    double _textScale = 1;
    double _minResultsHeight = kMinResultsHeight;
    double _inputChrome = 0;
};

// The vertical scroll view around a workspace: it hands the viewport's height to the
// workspace as H whenever that changes, with the text scale it was given.
class WorkspaceView : public QScrollArea
{
    Q_OBJECT
public:
    explicit WorkspaceView(QWidget *parent = nullptr);

    WritingWorkspace *workspace() const { return _workspace; }
    void setTextScale(double textScale);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void pushMetrics();

    WritingWorkspace *_workspace;
    double _textScale = 1;
};

} // namespace inkfold
