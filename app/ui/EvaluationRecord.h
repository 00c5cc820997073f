#pragma once
// The box at the bottom of the writing workspace: the evaluation note (a free text about
// how the current request's results turned out, kept only in memory by the session) and
// the "Don't log" chip that keeps the current request out of the rating events. The note
// editor belongs to the writing screen, which binds it to the session; the record only
// places it. From a width of 640·t (t the text scale) the note and the actions stand side
// by side, the actions taking 46 % of the width; narrower, the actions stand under the note.

#include <QWidget>

namespace inkfold {

class ComposingTextEdit;
class FieldFrame;
class FilterChip;
class Session;

class EvaluationRecord : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kSideBySideWidth = 640;
    static constexpr double kActionsShare = 0.46;
    static constexpr int kGap = 12;
    // Inside the box's border.
    static constexpr int kPadding = 12;

    EvaluationRecord(Session &session, ComposingTextEdit *note, QWidget *parent = nullptr);

    void refresh();

    FieldFrame *noteFrame() const { return _noteFrame; }
    FilterChip *dontLog() const { return _dontLog; }
    QWidget *box() const;
    QWidget *actions() const { return _actions; }
    // Whether the note and the actions stand side by side at the box's present width.
    bool sideBySide() const;

private:
    class Box;
    class Arrangement;

    Session &_session;
    Box *_box;
    FieldFrame *_noteFrame;
    QWidget *_actions;
    FilterChip *_dontLog;
    Arrangement *_arrangement;
};

} // namespace inkfold
