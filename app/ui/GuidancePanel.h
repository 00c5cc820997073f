#pragma once
// The notes panel of the writing tools ("notes-panel"), top to bottom: the request section
// (title, the composition draft with "Start from the situation again", the editing-request
// field with its clear button; in the compose task inside a scroll view that takes at most
// three quarters of the free height), a divider, the header "Writing notes · n" with the
// collapse toggle, the cards of the terms and notes (or, collapsed, a line when some target
// needs attention), "Undo deletion", "Restore previous result" / "Redo changes" or "Pending
// changes", and "Clear all context".
//
// The panel owns the widgets; the state and every operation belong to the tools
// (GuidanceTools, which WritingTools implements), which call refresh() on their tick and
// refreshBusy() when a composition starts or ends. Cards are
// kept by annotation id; a card whose id is gone is deleted. The note editor is one field
// that moves into the card of the note being edited.

#include "app/ui/GuidanceTools.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>

class QFrame;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

namespace inkfold {

class Button;
class ComposingTextEdit;
class FieldFrame;
class GuidanceCard;
class IconButton;
class PlainLabel;

class GuidancePanel : public QWidget
{
    Q_OBJECT
public:
    explicit GuidancePanel(GuidanceTools &tools, QWidget *parent = nullptr);
    ~GuidancePanel() override;

    // Reads the tools' state and the session into the widgets.
    void refresh();
    // The buttons that wait while something composes.
    void refreshBusy();
    // Scrolls the list so that the card is in view (alignment 0.3, 150 ms); nothing when
    // the card is not built or not shown.
    void revealCard(const QString &id);

    ComposingTextEdit *requestField() const { return _request; }
    FieldFrame *requestFrame() const { return _requestFrame; }
    // The full hint of the request field (the field shows it on one line, elided).
    const QString &requestHint() const { return _requestHint; }
    ComposingTextEdit *noteEditor() const { return _noteEditor; }
    FieldFrame *noteFrame() const { return _noteFrame; }
    GuidanceCard *card(const QString &id) const;
    int cardCount() const { return int(_cards.size()); }
    QScrollArea *list() const { return _list; }
    int refreshCount() const { return _refreshes; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class RequestScroll;

    void buildRequestSection();
    void reconcileCards();
    void parkEditor();
    void fitRequestScroll();
    void fitRequestHint();

    GuidanceTools &_tools;
    int _refreshes = 0;

    RequestScroll *_requestScroll = nullptr;
    int _requestHintLines = 1;
    QWidget *_requestSection = nullptr;
    PlainLabel *_requestTitle = nullptr;
    PlainLabel *_optional = nullptr;
    QWidget *_draft = nullptr;
    Button *_again = nullptr;
    ComposingTextEdit *_request = nullptr;
    FieldFrame *_requestFrame = nullptr;
    IconButton *_clearRequest = nullptr;
    QString _requestHint;
    QFrame *_divider = nullptr;

    PlainLabel *_notesTitle = nullptr;
    IconButton *_toggle = nullptr;
    QScrollArea *_list = nullptr;
    QVBoxLayout *_cardColumn = nullptr;
    PlainLabel *_emptyHint = nullptr;
    PlainLabel *_attention = nullptr;
    QWidget *_spacer = nullptr;
    Button *_undo = nullptr;
    Button *_restore = nullptr;
    PlainLabel *_pending = nullptr;
    Button *_clearAll = nullptr;

    QWidget *_editorBox = nullptr;
    ComposingTextEdit *_noteEditor = nullptr;
    FieldFrame *_noteFrame = nullptr;
    IconButton *_finish = nullptr;

    std::map<QString, QPointer<GuidanceCard>> _cards;
    // Cards whose id went wait here, out of the window, until they are deleted.
    std::unique_ptr<QWidget> _graveyard;
    QPropertyAnimation *_reveal = nullptr;
};

} // namespace inkfold
