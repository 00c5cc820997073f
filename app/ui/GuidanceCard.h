#pragma once
// One card of the notes panel: a protected term or a note. The header is one button that
// locates the annotation in the input; actions follow it (next occurrence and delete for a
// term; edit and a menu with "Change target" and "Delete" for a note); below them an
// error-coloured subtitle and, for a note, its meaning, the note editor while it is edited
// and the re-link prompt while it is re-linked. The focused card is tinted with the primary
// colour at 6 % and carries a 2-pixel primary bar at its left edge.
//
// The card is kept by its annotation id for the panel's life and only reads new content;
// its buttons act on the term or note key it shows at the moment they are pressed.

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace inkfold {

class Button;
class IconButton;
class MenuButton;
class PlainLabel;
class GuidanceTools;

struct GuidanceCardContent
{
    enum class Kind { Term, Note };

    Kind kind = Kind::Term;
    // The annotation id: "term:" + term, or the note key.
    QString id;
    // The term, the linked passage, or "Whole text".
    QString title;
    // "Mark as term" or "Add context".
    QString kindLabel;
    // "Not in source" or "Unlinked — not applied"; empty: none.
    QString subtitle;
    bool focused = false;

    // A term.
    QString term;
    bool nextOccurrence = false;

    // A note.
    bool hasSpan = false;
    bool editing = false;
    bool anchoring = false;
    bool linkEnabled = false;
    QString meaning;

    // Texts of the catalogue.
    QString nextText;
    QString deleteText;
    QString editText;
    QString moreText;
    QString changeTargetText;
    QString noExplanationText;
    QString selectPassageText;
    QString linkText;
    QString cancelText;
};

// The header: the kind icon (its tooltip is the kind label) and the title on one line,
// elided; announced as a button named "kind label: title".
class GuidanceCardHeader : public QAbstractButton
{
    Q_OBJECT
public:
    explicit GuidanceCardHeader(QWidget *parent = nullptr);

    void setContent(bool term, const QString &kindLabel, const QString &title);
    const QString &title() const { return _title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_icon;
    QString _title;
};

class GuidanceCard : public QWidget
{
    Q_OBJECT
public:
    GuidanceCard(GuidanceTools &tools, QWidget *parent = nullptr);

    void setContent(const GuidanceCardContent &content);
    const GuidanceCardContent &content() const { return _content; }
    const QString &id() const { return _content.id; }

    // Puts the note editor's box into the body (null takes nothing).
    void setEditorBox(QWidget *box);

    GuidanceCardHeader *header() const { return _header; }
    PlainLabel *subtitle() const { return _subtitle; }
    PlainLabel *meaning() const { return _meaning; }
    MenuButton *moreMenu() const { return _more; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GuidanceTools &_tools;
    GuidanceCardContent _content;
    GuidanceCardHeader *_header;
    IconButton *_next;
    IconButton *_delete;
    IconButton *_edit;
    MenuButton *_more;
    PlainLabel *_subtitle;
    QVBoxLayout *_body;
    PlainLabel *_meaning;
    QWidget *_anchorBox;
    PlainLabel *_anchorPrompt;
    Button *_link;
    Button *_cancel;
    QString _menuShape;
};

} // namespace inkfold
