#pragma once
// One lane's card in the results area: its text as it streams in, then the finished
// result to edit, rate and pick; or the lane's error or refusal. The card belongs to one
// lane for its whole life and listens to that lane alone, so a streamed piece redraws only
// this card. It shows neither the lane's model nor its letter.
//
// The result field is bound to the lane's text ("result-text"): streamed pieces show in it
// (held back while an input method composes there), and an edit of a cleanly finished
// result becomes the lane's text without notifying the session. Tapping the field picks
// the lane, and so does reaching it from the keyboard (Tab), which rates nothing. The field
// is named by the card's place among the results ("Result 2").
//
// Pieces stream in faster than a screen shows them, so a piece does not redraw the card
// itself: the card redraws at most once per display frame (FrameThrottle), on the turn after
// a piece that finds a frame passed since the last redraw, and shows the last piece of a
// stream at most a frame after it came. Any redraw (the lane's end among them) shows the lane
// as it is.

#include "app/session/LaneState.h"

#include <QWidget>

#include <chrono>

namespace inkfold {

class ComposingTextEdit;
class EditorBinding;
class FrameThrottle;
class IconButton;
class PlainLabel;
class Session;
class Spinner;

// The elapsed time of a generation as the card shows it: seconds with one decimal and "s",
// never in the locale's number format ("2.4s").
QString elapsedText(qint64 elapsedMs);

// The protected terms of the lane's generation that still have no whole-word match in the
// lane's current text.
QStringList missingTermsNow(const LaneState &lane);

class ResultCard : public QWidget
{
    Q_OBJECT
public:
    // The shortest time between two redraws: a frame at 60 Hz, rounded up.
    static constexpr std::chrono::milliseconds kFrame{17};

    ResultCard(Session &session, LanePtr lane, QWidget *parent = nullptr);
    ~ResultCard() override;

    const LanePtr &lane() const { return _lane; }
    ComposingTextEdit *field() const { return _field; }
    EditorBinding *binding() const { return _binding; }
    bool selected() const;

    // Reads the lane (its text too) and the session's selection and agreement anew; a redraw
    // waiting for its frame is thereby done.
    void refresh();
    // The card's place among the results, from 1.
    void setNumber(int number);
    int number() const { return _number; }
    // Streamed pieces wait for their frame to be shown.
    bool redrawPending() const;
    // Ends an open input-method composition in the result field, so that the lane holds
    // what the field shows.
    void commitComposition();
    // Stops listening to the lane; the card is about to go.
    void detach();

    // The lane streams: the card is busy to a screen reader, which is told once when the
    // stream ends, with the result, its error or its refusal.
    bool streaming() const { return _streaming; }

    // How often the card has redrawn its content (for tests of targeted refreshes).
    int refreshCount() const { return _refreshes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Box;
    class Banner;

    void laneChanged();
    void select();
    void showStreaming(bool streaming);

    Session &_session;
    LanePtr _lane;
    Box *_box;
    PlainLabel *_error;
    PlainLabel *_refused;
    QWidget *_result;
    QWidget *_warning;
    PlainLabel *_warningText;
    Banner *_cutOff;
    ComposingTextEdit *_field;
    EditorBinding *_binding = nullptr;
    FrameThrottle *_redraw;
    Spinner *_spinner;
    IconButton *_up;
    IconButton *_down;
    PlainLabel *_elapsed;
    QMetaObject::Connection _laneConnection;
    int _refreshes = 0;
    int _number = 1;
    bool _streaming = false;
    bool _announced = false;
};

} // namespace inkfold
