/*
 * Paints and wires one card of the notes panel. KindIcon paints a lock for a term or a speech
 * bubble for a note in the theme's primary colour; GuidanceCardHeader is a hand-painted button
 * carrying that icon and a one-line elided title; GuidanceCard stacks the header with its action
 * buttons, an error subtitle and a body for the meaning, the note editor and the re-link prompt.
 * setContent stores a GuidanceCardContent and sets visibility, texts and object names from its
 * kind and flags. The button handlers read that stored content when pressed and call into
 * GuidanceTools, and paintEvent draws the background, tint and focus bar from it too.
 */
#include "app/ui/GuidanceCard.h"

#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/GuidanceTools.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/FocusRing.h"
#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/Icons.h"
#include "app/ui/widgets/MenuButton.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/PressKeys.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace inkfold {

namespace {

// Corner radius of the card's outline and fill.
constexpr double kRadius = 8;
// Width of the focused card's left bar; the column's left margin adds it to 8, so content never
// sits under the bar.
constexpr int kBar = 2;
constexpr int kIconSize = 16;
constexpr int kIconGap = 8;
// Fixed height of the header; the icon sits (28 − 16) / 2 = 6 pixels from its top.
constexpr int kHeaderHeight = 28;
constexpr double kTitlePoints = 13;

class KindIcon : public QWidget
{
public:
    // Fixed square so the header can place it by hand at a known size.
    explicit KindIcon(QWidget *parent) : QWidget(parent) { setFixedSize(kIconSize, kIconSize); }

    void setIcon(Icon icon)
    {
        _icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Colours are read from the active theme on each paint, so a theme change shows on the
        // next repaint.
        paintIcon(painter, QRectF(0, 0, kIconSize, kIconSize), _icon, Theme::active().colors.primary);
    }

private:
    Icon _icon = Icon::Lock;
};

} // namespace

// ---- Header ----

GuidanceCardHeader::GuidanceCardHeader(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a mouse click doesn't take focus, so the ring shows for keyboard use.
    setFocusPolicy(Qt::TabFocus);
    setFont(metrics::font(kTitlePoints, 500));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _icon = new KindIcon(this);
    // Placed by hand, not in a layout; sizeHint, minimumSizeHint and paintEvent all reserve the
    // same 4 + 16 + 8 pixels for it.
    _icon->move(4, (kHeaderHeight - kIconSize) / 2);
}

void GuidanceCardHeader::setContent(bool term, const QString &kindLabel, const QString &title)
{
    static_cast<KindIcon *>(_icon)->setIcon(term ? Icon::Lock : Icon::SpeechBubble);
    setPlainToolTip(_icon, kindLabel);
    // The title is data: it stays out of the button's text, where "&" would make a mnemonic.
    setAccessibleName(kindLabel + QStringLiteral(": ") + title);
    // Only a changed title repaints; icon, tooltip and accessible name are set on every call.
    if (_title != title) {
        _title = title;
        update();
    }
}

QSize GuidanceCardHeader::sizeHint() const
{
    const QFontMetrics fm(font());
    // Example: a title 100 pixels wide gives 4 + 16 + 8 + 100 + 4 = 132 by 28.
    return {4 + kIconSize + kIconGap + fm.horizontalAdvance(_title) + 4, kHeaderHeight};
}

// 4 + 16 + 8 + 24 = 52 wide: the icon plus room for a short elided start of the title.
QSize GuidanceCardHeader::minimumSizeHint() const { return {4 + kIconSize + kIconGap + 24, kHeaderHeight}; }

void GuidanceCardHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = Theme::active().colors;
    // Pressed shows the on-surface colour at 10 %, hover at 5 %, on the same 6-pixel rounded shape
    // as the focus ring.
    if (isDown() || underMouse()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, withOpacity(c.onSurface, isDown() ? 0.10 : 0.05));
    }
    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), 6);
    const int x = 4 + kIconSize + kIconGap;
    // The text starts 28 pixels in, after the icon and gap, and keeps 4 pixels clear on the right.
    const QRect textRect(x, 0, width() - x - 4, height());
    const QFontMetrics fm(font());
    // Line breaks in a passage would be drawn as nothing: one line, as typed.
    QString line = _title;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter.setFont(font());
    painter.setPen(c.onSurface);
    // Elided to the rect's width, so a long title ends in "…" instead of running under the action
    // buttons.
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fm.elidedText(line, Qt::ElideRight, textRect.width()));
}

// ---- Card ----

GuidanceCard::GuidanceCard(GuidanceTools &tools, QWidget *parent) : QWidget(parent), _tools(tools)
{
    // No styled background: paintEvent draws the whole card itself.
    setAttribute(Qt::WA_StyledBackground, false);
    auto *column = new QVBoxLayout(this);
    // The left margin clears the focus bar plus 8 pixels of padding.
    column->setContentsMargins(kBar + 8, 6, 6, 8);
    column->setSpacing(2);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _header = new GuidanceCardHeader(this);
    row->addWidget(_header, 1);
    _next = new IconButton(Icon::ChevronRight, 28, 18, this);
    _delete = new IconButton(Icon::Delete, 28, 18, this);
    _edit = new IconButton(Icon::Edit, 28, 18, this);
    _more = new MenuButton(this);
    _more->setIconFace(Icon::MoreVert, 28, 18);
    // All four sit in the row; setContent hides the ones that don't belong to the card's kind.
    for (QWidget *w : std::initializer_list<QWidget *>{_next, _delete, _edit, _more}) {
        w->setFocusPolicy(Qt::TabFocus);
        row->addWidget(w, 0, Qt::AlignVCenter);
    }
    column->addLayout(row);

    _subtitle = new PlainLabel(QString(), this);
    _subtitle->setObjectName(QStringLiteral("card-subtitle"));
    _subtitle->setTextStyle(12);
    _subtitle->setTone(TextTone::Error);
    _subtitle->setWordWrap(true);
    _subtitle->setContentsMargins(4, 0, 4, 0);
    column->addWidget(_subtitle);

    _body = new QVBoxLayout;
    _body->setContentsMargins(4, 2, 4, 0);
    _body->setSpacing(6);
    _meaning = new PlainLabel(QString(), this);
    _meaning->setObjectName(QStringLiteral("card-meaning"));
    _meaning->setTextStyle(13);
    _meaning->setWordWrap(true);
    _body->addWidget(_meaning);
    _anchorBox = new QWidget(this);
    auto *anchor = new QVBoxLayout(_anchorBox);
    anchor->setContentsMargins(0, 0, 0, 0);
    anchor->setSpacing(4);
    _anchorPrompt = new PlainLabel(QString(), _anchorBox);
    _anchorPrompt->setObjectName(QStringLiteral("anchor-prompt"));
    _anchorPrompt->setTextStyle(12);
    _anchorPrompt->setTone(TextTone::Primary);
    _anchorPrompt->setWordWrap(true);
    anchor->addWidget(_anchorPrompt);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    _link = new Button(Button::Variant::Tonal, QString(), _anchorBox);
    _link->setObjectName(QStringLiteral("link-to-selection"));
    _cancel = new Button(Button::Variant::Text, QString(), _anchorBox);
    _cancel->setObjectName(QStringLiteral("cancel-link"));
    for (Button *b : {_link, _cancel}) {
        b->setFocusPolicy(Qt::TabFocus);
        b->setWraps(true);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    anchor->addLayout(buttons);
    _body->addWidget(_anchorBox);
    column->addLayout(_body);

    // Every action reads the card's content when it is pressed, not when it was built.
    connect(_header, &QAbstractButton::clicked, this, [this] { _tools.locate(_content.id); });
    // The next-occurrence button calls locate with a second argument of true; the header's click
    // passes none.
    connect(_next, &QAbstractButton::clicked, this, [this] { _tools.locate(_content.id, true); });
    // A term's delete passes no note id and the term itself; the menu's delete below passes the
    // note id instead.
    connect(_delete, &QAbstractButton::clicked, this, [this] { _tools.removeItem(std::nullopt, _content.term); });
    connect(_edit, &QAbstractButton::clicked, this, [this] { _tools.startEditing(_content.id); });
    // The menu's item values are the fixed strings "link" and "delete" set in setContent,
    // independent of their translated labels.
    connect(_more, &MenuButton::chosen, this, [this](const QVariant &value) {
        if (value.toString() == QLatin1String("link"))
            _tools.startAnchoring(_content.id);
        else if (value.toString() == QLatin1String("delete"))
            _tools.removeItem(_content.id);
    });
    connect(_link, &QAbstractButton::clicked, this, [this] { _tools.anchorNote(); });
    connect(_cancel, &QAbstractButton::clicked, this, [this] { _tools.cancelAnchoring(); });
}

void GuidanceCard::setContent(const GuidanceCardContent &content)
{
    const bool term = content.kind == GuidanceCardContent::Kind::Term;
    // Computed before _content is overwritten; paintEvent reads the focused flag, so only a flip
    // needs a repaint.
    const bool focusChanged = content.focused != _content.focused;
    _content = content;
    // Object names follow the id: id "term:foo" gives "card-term:foo" and a header named
    // "locate-term:foo".
    setObjectName(QStringLiteral("card-") + content.id);
    _header->setObjectName(QStringLiteral("locate-") + content.id);
    _header->setContent(term, content.kindLabel, content.title);

    // Next shows only for a term found more than once in the input.
    _next->setVisible(term && content.nextOccurrence);
    // Hidden buttons lose their object name, so a lookup by name finds only the buttons of the
    // card's current kind.
    _next->setObjectName(term ? QStringLiteral("next-") + content.id : QString());
    setPlainToolTip(_next, content.nextText);
    _delete->setVisible(term);
    // For the term "foo" the name is "delete-term:foo".
    _delete->setObjectName(term ? QStringLiteral("delete-term:") + content.term : QString());
    setPlainToolTip(_delete, content.deleteText);

    // Edit is hidden while the note is edited; the editor's own finish button ends the edit.
    _edit->setVisible(!term && !content.editing);
    _edit->setObjectName(term ? QString() : QStringLiteral("edit-") + content.id);
    setPlainToolTip(_edit, content.editText);
    _more->setVisible(!term);
    _more->setObjectName(term ? QString() : QStringLiteral("more-") + content.id);
    setPlainToolTip(_more, content.moreText);
    // The menu is made anew only when what it lists changes.
    const QString shape = content.hasSpan ? QStringLiteral("link,") + content.changeTargetText + QLatin1Char(',')
                                                + content.deleteText
                                          : content.deleteText;
    // Term cards never rebuild the menu, which is hidden for them.
    if (!term && shape != _menuShape) {
        _menuShape = shape;
        _more->clearItems();
        if (content.hasSpan)
            _more->addItem(escapeMnemonics(content.changeTargetText), QStringLiteral("link"));
        _more->addItem(escapeMnemonics(content.deleteText), QStringLiteral("delete"));
    }

    _subtitle->setText(content.subtitle);
    _subtitle->setVisible(!content.subtitle.isEmpty());

    // The meaning shows only for a note not being edited; the editor box takes its place.
    const bool showMeaning = !term && !content.editing;
    _meaning->setVisible(showMeaning);
    if (showMeaning) {
        const bool empty = content.meaning.isEmpty();
        // An empty meaning shows the muted no-explanation text, which can't be selected; a real
        // meaning can.
        _meaning->setText(empty ? content.noExplanationText : content.meaning);
        _meaning->setTone(empty ? TextTone::Muted : TextTone::Normal);
        _meaning->setSelectable(!empty);
    }

    // The re-link prompt shows only for the note being re-linked; its texts are still set below,
    // so they're current when it appears.
    _anchorBox->setVisible(!term && content.anchoring);
    _anchorPrompt->setText(content.selectPassageText);
    _link->setText(escapeMnemonics(content.linkText));
    _link->setEnabled(content.linkEnabled);
    _cancel->setText(escapeMnemonics(content.cancelText));
    // Content changes that don't touch the focus tint or bar need no repaint here; the child
    // widgets update themselves.
    if (focusChanged)
        update();
}

void GuidanceCard::setEditorBox(QWidget *box)
{
    // Null, or a box already in this card, is left alone, so repeated calls on each refresh don't
    // reinsert it.
    if (!box || box->parentWidget() == this)
        return;
    // Under the header and subtitle, in place of the meaning.
    _body->insertWidget(0, box);
    // Shown again because the panel hides the box when it parks it.
    box->show();
}

void GuidanceCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = Theme::active().colors;
    QPainterPath shape;
    // Inset by half a pixel so the 1-pixel outline falls on whole pixels inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(shape, c.surfaceContainerLowest);
    if (_content.focused)
        painter.fillPath(shape, withOpacity(c.primary, 0.06));
    painter.setPen(QPen(c.outlineVariant, 1));
    painter.drawPath(shape);
    if (_content.focused) {
        QPainterPath outer;
        outer.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        // Clipped to the full rounded shape, so the bar's ends follow the card's left corners.
        painter.setClipPath(outer);
        painter.fillRect(QRect(0, 0, kBar, height()), c.primary);
    }
}

// Enter presses it as Space does.
void GuidanceCardHeader::keyPressEvent(QKeyEvent *event)
{
    // pressOnEnter reports whether it took the key; otherwise the button's usual keys apply.
    if (!pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace inkfold
