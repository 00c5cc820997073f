/*
 * Builds and updates the side panel holding the editing request and the writing-notes list.
 * refresh() is the one update path: it reads the session and GuidanceTools, sets every text,
 * visibility and enabled state, and calls reconcileCards(), which keeps one GuidanceCard per
 * annotation id in _cards, reuses it across refreshes, orders the cards terms first, then notes,
 * and retires those no longer wanted. A single note editor box is moved into the card being edited
 * and parked on the panel otherwise. In the compose task the request view is capped:
 * fitRequestScroll(), run on refresh and resize, gives it three quarters of the height the other
 * rows leave, and fitRequestHint() sizes the empty field to its hint.
 */
#include "app/ui/GuidancePanel.h"

#include "app/core/KeyText.h"
#include "app/session/Session.h"
#include "app/support/Json.h"
#include "app/ui/AnnotatedInput.h"
#include "app/ui/GuidanceCard.h"
#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/ThemeStyle.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/FieldFrame.h"
#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/Motion.h"
#include "app/ui/widgets/PlainText.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace inkfold {

namespace {

constexpr int kMaxRequestLength = 1000;
constexpr int kMaxNoteLength = 1000;
constexpr int kDraftLines = 3;
// Where revealCard puts a card: 30 % of the viewport's spare height lies above it.
constexpr double kRevealAlignment = 0.3;
constexpr int kRevealMs = 150;
// The capped request's share of the free height; the list gets the rest.
constexpr double kRequestShare = 0.75;
// The least a capped request section keeps: its title and one line of the field.
constexpr int kMinRequestHeight = 72;
constexpr int kRequestMaxLines = 3;
// The request field's padding (10 before, 6 after) and its border on both sides.
constexpr int kRequestHintInset = 20;

// A text cut to a number of lines, the last one ending in an ellipsis when more follows.
class ClampedText : public QWidget
{
public:
    // Height-for-width, so the layout asks for the clamped line count at the width it actually
    // gives.
    ClampedText(int maxLines, QWidget *parent) : QWidget(parent), _maxLines(maxLines)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void setText(const QString &text)
    {
        // An unchanged text skips the relayout and repaint.
        if (text == _text)
            return;
        _text = text;
        updateGeometry();
        update();
    }
    const QString &text() const { return _text; }

    bool hasHeightForWidth() const override { return true; }
    // Example: three lines at 18-pixel spacing give 54; empty text or a zero width gives 0.
    int heightForWidth(int width) const override { return int(lines(width).size()) * lineSpacing(); }
    // Measured at a nominal 200 pixels until the layout supplies a width.
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
    // At least one line tall.
    QSize minimumSizeHint() const override { return {40, lineSpacing()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(Theme::active().colors.onSurfaceVariant);
        int y = 0;
        for (const QString &line : lines(width())) {
            painter.drawText(QRect(0, y, width(), lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             line);
            y += lineSpacing();
        }
    }

private:
    int lineSpacing() const { return QFontMetrics(font()).lineSpacing(); }

    QStringList lines(int width) const
    {
        QStringList out;
        if (_text.isEmpty() || width <= 0)
            return out;
        const QFontMetrics fm(font());
        QString flat = _text;
        // Newlines become line separators so QTextLayout breaks at them; they turn back into
        // spaces before drawing.
        flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(flat, font());
        QTextOption option;
        // A word wider than the line is broken rather than overflowing.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // Only start and length of each line are kept; the pieces are cut from flat afterwards.
        QList<QPair<int, int>> ranges;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ranges.append({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        for (int i = 0; i < ranges.size() && i < _maxLines; ++i) {
            QString piece = flat.mid(ranges[i].first, ranges[i].second);
            piece.replace(QChar::LineSeparator, QLatin1Char(' '));
            if (i == _maxLines - 1 && i + 1 < ranges.size()) {
                // The rest of the text on one line, elided.
                QString rest = flat.mid(ranges[i].first);
                rest.replace(QChar::LineSeparator, QLatin1Char(' '));
                piece = fm.elidedText(rest, Qt::ElideRight, width);
            }
            // Trimmed, so the space left at a break isn't drawn.
            out << piece.trimmed();
        }
        return out;
    }

    QString _text;
    int _maxLines;
};

// A wrapped title that asks for the width of its text on one line, so that a row gives it
// that much when it can and wraps it only when the row is narrower.
class TitleLabel : public PlainLabel
{
public:
    using PlainLabel::PlainLabel;

    QSize sizeHint() const override
    {
        // At this width heightForWidth gives one line; a narrower row makes the label wrap.
        const int width = QFontMetrics(font()).horizontalAdvance(text()) + 1;
        return {width, heightForWidth(width)};
    }
};

class Divider : public QFrame
{
public:
    explicit Divider(QWidget *parent) : QFrame(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The theme is read on each paint, so a theme change shows on the next repaint.
        painter.fillRect(rect(), Theme::active().colors.outlineVariant);
    }
};

void transparent(QScrollArea *area)
{
    area->setFocusPolicy(Qt::NoFocus); // Tab stops on what it holds
    area->setFrameShape(QFrame::NoFrame);
    // No horizontal bar: with a resizable widget the content follows the viewport's width.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    // The viewport isn't filled, so the panel's own background shows through.
    area->viewport()->setAutoFillBackground(false);
    setTransparentBackground(area);
}

} // namespace

// The request section's scroll view: as tall as its content, except that in the compose
// task it may shrink to its share of the free height and scroll.
class GuidancePanel::RequestScroll : public QScrollArea
{
public:
    explicit RequestScroll(QWidget *parent) : QScrollArea(parent)
    {
        transparent(this);
        // Preferred vertically, so the column grows or shrinks it between its minimum and its
        // content height.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Uncapped it is as tall as its content: no bar takes the field's width.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    void setCapped(bool capped)
    {
        if (capped == _capped)
            return;
        _capped = capped;
        // Capped, a bar appears when the content is taller than the view.
        setVerticalScrollBarPolicy(capped ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        updateGeometry();
    }
    bool capped() const { return _capped; }

    int contentHeight() const
    {
        QWidget *content = widget();
        if (!content)
            return 0;
        // At least 1, as the viewport may have no width before the first layout.
        const int width = std::max(1, viewport()->width());
        return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    }
    // The hint is the content's height, so uncapped the view is exactly as tall as the section.
    QSize sizeHint() const override { return {200, contentHeight()}; }
    QSize minimumSizeHint() const override
    {
        // Capped, the least is the content height or 72, whichever is smaller: content 200 gives
        // 72, content 50 gives 50.
        return {0, _capped ? std::min(contentHeight(), kMinRequestHeight) : contentHeight()};
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The section grew or shrank (a field's lines, its hint at another width): the
        // panel's layout asks this view again.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        // The base class still sees the widget's events, which it uses to keep its scroll bars in
        // step.
        return QScrollArea::eventFilter(watched, event);
    }

private:
    bool _capped = false;
};

GuidancePanel::GuidancePanel(GuidanceTools &tools, QWidget *parent)
    : QWidget(parent), _tools(tools), _graveyard(std::make_unique<QWidget>())
{
    setObjectName(QStringLiteral("notes-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Built first, so the request view heads the column and _again and _clearRequest exist before
    // they are connected below.
    buildRequestSection();
    column->addWidget(_requestScroll);
    _divider = new Divider(this);
    column->addWidget(_divider);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("notes-header"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(4);
    _notesTitle = new PlainLabel(QString(), header);
    _notesTitle->setObjectName(QStringLiteral("notes-title"));
    _notesTitle->setTextStyle(13, 600);
    _notesTitle->setWordWrap(true);
    headerRow->addWidget(_notesTitle, 1);
    _toggle = new IconButton(Icon::ExpandLess, 28, 20, header);
    _toggle->setObjectName(QStringLiteral("toggle-notes"));
    _toggle->setFocusPolicy(Qt::TabFocus);
    headerRow->addWidget(_toggle);
    column->addWidget(header);

    _list = new QScrollArea(this);
    _list->setObjectName(QStringLiteral("guidance-list"));
    transparent(_list);
    auto *cards = new QWidget;
    cards->setObjectName(QStringLiteral("guidance-cards"));
    cards->setAutoFillBackground(false);
    _cardColumn = new QVBoxLayout(cards);
    _cardColumn->setContentsMargins(0, 0, 0, 0);
    _cardColumn->setSpacing(8);
    _emptyHint = new PlainLabel(QString(), cards);
    _emptyHint->setObjectName(QStringLiteral("guidance-empty-hint"));
    _emptyHint->setTextStyle(12);
    _emptyHint->setTone(TextTone::Muted);
    _emptyHint->setWordWrap(true);
    _cardColumn->addWidget(_emptyHint);
    // Cards are inserted at indices 0 to n−1 by reconcileCards, which pushes the empty hint and
    // this stretch below them.
    _cardColumn->addStretch(1);
    _list->setWidget(cards);
    // Stretch 1: the list takes the height left over.
    column->addWidget(_list, 1);

    _attention = new PlainLabel(QString(), this);
    _attention->setObjectName(QStringLiteral("guidance-attention"));
    _attention->setTextStyle(12);
    _attention->setTone(TextTone::Error);
    _attention->setWordWrap(true);
    column->addWidget(_attention);

    _undo = new Button(Button::Variant::Text, QString(), this);
    _undo->setObjectName(QStringLiteral("undo-deletion"));
    _undo->setLeadingIcon(Icon::Undo);
    _restore = new Button(Button::Variant::Text, QString(), this);
    _restore->setObjectName(QStringLiteral("restore-result"));
    _restore->setLeadingIcon(Icon::Redo);
    _pending = new PlainLabel(QString(), this);
    _pending->setObjectName(QStringLiteral("guidance-pending"));
    _pending->setTextStyle(12);
    _pending->setTone(TextTone::Muted);
    _pending->setWordWrap(true);
    _clearAll = new Button(Button::Variant::Text, QString(), this);
    _clearAll->setObjectName(QStringLiteral("clear-guidance"));
    _clearAll->setLeadingIcon(Icon::Close);
    column->addWidget(_undo, 0, Qt::AlignLeft);
    column->addWidget(_restore, 0, Qt::AlignLeft);
    column->addWidget(_pending);
    column->addWidget(_clearAll, 0, Qt::AlignLeft);
    // While the list is collapsed the space below stays empty.
    _spacer = new QWidget(this);
    _spacer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Stretch 1, shown only while the list is hidden, so the rows below keep their place near the
    // list's header.
    column->addWidget(_spacer, 1);
    for (Button *b : {_undo, _restore, _clearAll}) {
        b->setFocusPolicy(Qt::TabFocus);
        b->setWraps(true);
    }

    // The note editor, moved into the card of the note being edited.
    _editorBox = new QWidget(this);
    _editorBox->setObjectName(QStringLiteral("guidance-editor-box"));
    auto *editorColumn = new QVBoxLayout(_editorBox);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(2);
    _noteEditor = new ComposingTextEdit;
    _noteEditor->setObjectName(QStringLiteral("guidance-editor"));
    _noteEditor->setTextStyle(13, 1.4);
    // Two to six visible lines, with the note's length capped by kMaxNoteLength.
    _noteEditor->setLineLimits(2, 6);
    _noteEditor->setMaxLength(kMaxNoteLength);
    _noteEditor->setTabChangesFocus(true);
    _noteFrame = new FieldFrame(_noteEditor, _editorBox);
    _noteFrame->setObjectName(QStringLiteral("guidance-editor-frame"));
    _noteFrame->setContentPadding(8);
    editorColumn->addWidget(_noteFrame);
    _finish = new IconButton(Icon::Check, 28, 18, _editorBox);
    _finish->setObjectName(QStringLiteral("finish-guidance-edit"));
    _finish->setFocusPolicy(Qt::TabFocus);
    _finish->setIconColor(Theme::active().colors.primary);
    editorColumn->addWidget(_finish, 0, Qt::AlignRight);
    // Hidden until a card being edited takes it.
    _editorBox->hide();

    connect(_toggle, &QAbstractButton::clicked, this, [this] { _tools.toggleNotes(); });
    connect(_undo, &QAbstractButton::clicked, this, [this] { _tools.undoRemoval(); });
    // After a restore the same button redoes; refresh swaps its label and tooltip to match
    // session.restored.
    connect(_restore, &QAbstractButton::clicked, this, [this] {
        Session &session = _tools.session();
        if (session.restored)
            session.redoResult();
        else
            session.restoreResult();
    });
    connect(_clearAll, &QAbstractButton::clicked, this, [this] { _tools.clearGuidance(); });
    connect(_finish, &QAbstractButton::clicked, this, [this] { _tools.finishEditing(); });
    connect(_again, &QAbstractButton::clicked, this, [this] { _tools.session().startCompositionAgain(); });
    // The request isn't cleared while composing; refreshBusy disables the button then too.
    connect(_clearRequest, &QAbstractButton::clicked, this, [this] {
        if (!_tools.composing())
            _request->setText(QString());
    });
}

// Destroying _graveyard here deletes any retired card still waiting in it.
GuidancePanel::~GuidancePanel() = default;

void GuidancePanel::buildRequestSection()
{
    _requestScroll = new RequestScroll(this);
    _requestScroll->setObjectName(QStringLiteral("request-scroll"));
    // Parentless until setWidget at the end puts it into the scroll view.
    _requestSection = new QWidget;
    _requestSection->setObjectName(QStringLiteral("request-section"));
    _requestSection->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(_requestSection);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    // A TitleLabel keeps the title on one line when the row has room and wraps it only when
    // narrower.
    _requestTitle = new TitleLabel(QString(), _requestSection);
    _requestTitle->setObjectName(QStringLiteral("request-title"));
    _requestTitle->setTextStyle(13, 600);
    _requestTitle->setWordWrap(true);
    titleRow->addWidget(_requestTitle);
    _optional = new PlainLabel(QString(), _requestSection);
    _optional->setObjectName(QStringLiteral("request-optional"));
    _optional->setTextStyle(12);
    _optional->setTone(TextTone::Muted);
    titleRow->addWidget(_optional);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    // The draft is shown cut to three lines; refresh puts the full text in its tooltip.
    auto *draft = new ClampedText(kDraftLines, _requestSection);
    draft->setObjectName(QStringLiteral("composition-draft"));
    draft->setFont(metrics::font(13));
    _draft = draft;
    column->addWidget(draft);
    _again = new Button(Button::Variant::Text, QString(), _requestSection);
    _again->setObjectName(QStringLiteral("composition-again"));
    _again->setLeadingIcon(Icon::Undo);
    _again->setFocusPolicy(Qt::TabFocus);
    _again->setWraps(true);
    _again->setFont(metrics::font(13, 500));
    column->addWidget(_again, 0, Qt::AlignLeft);

    _request = new ComposingTextEdit;
    _request->setObjectName(QStringLiteral("editing-request"));
    _request->setTextStyle(14, 1.4);
    // One to three lines; fitRequestHint raises the least so an empty field fits its hint.
    _request->setLineLimits(1, kRequestMaxLines);
    _request->setMaxLength(kMaxRequestLength);
    _requestFrame = new FieldFrame(_request, _requestSection);
    _requestFrame->setObjectName(QStringLiteral("editing-request-frame"));
    _requestFrame->setContentPadding(10, 8, 6, 8);
    // Made without a parent; setTrailing places it inside the request frame.
    _clearRequest = new IconButton(Icon::Close, 24, 16);
    _clearRequest->setObjectName(QStringLiteral("clear-request"));
    _clearRequest->setFocusPolicy(Qt::TabFocus);
    _requestFrame->setTrailing(_clearRequest);
    column->addWidget(_requestFrame);
    // Set last, once the section's layout is complete.
    _requestScroll->setWidget(_requestSection);
}

GuidanceCard *GuidancePanel::card(const QString &id) const
{
    const auto it = _cards.find(id);
    // Null for an id that has no card.
    return it == _cards.end() ? nullptr : it->second.data();
}

void GuidancePanel::refresh()
{
    ++_refreshes;
    Session &session = _tools.session();
    const auto strings = session.strings();
    const GuidancePtr guidance = _tools.currentGuidance();

    // The request section.
    const bool compose = session.task == WritingTask::compose;
    const bool hasDraft = session.draft.has_value();
    // Outside compose the title is the editing request; in compose it asks how to change an
    // existing draft, or for an optional intent when there is none.
    if (!compose)
        _requestTitle->setText(strings->editingRequest());
    else
        _requestTitle->setText(hasDraft ? strings->howShouldThisChange() : strings->replyIntentOptional());
    _optional->setText(strings->optional());
    // The "optional" tag shows only outside compose.
    _optional->setVisible(!compose);
    auto *draft = static_cast<ClampedText *>(_draft);
    draft->setText(hasDraft ? session.draft->text() : QString());
    // The tooltip holds the whole draft, since the label may cut it to three lines.
    setPlainToolTip(draft, hasDraft ? session.draft->text() : QString());
    draft->setVisible(hasDraft);
    _again->setText(escapeMnemonics(strings->startFromSituationAgain()));
    _again->setVisible(hasDraft);
    if (!compose)
        _requestHint = strings->editingRequestHint();
    else
        _requestHint = hasDraft ? strings->revisionRequestHint() : strings->replyIntentHint();
    // The title stands above the frame, and the hint shown may be cut.
    _requestFrame->setAccessibleTexts(_requestTitle->text(), _requestHint);
    _requestFrame->setHint(_requestHint);
    // Run again because the hint's text, and so its line count, may have changed.
    fitRequestHint();
    // The clear button shows only when the request holds text.
    _clearRequest->setVisible(!_request->text().isEmpty());
    setPlainToolTip(_clearRequest, strings->clearRequest());
    _requestScroll->setObjectName(compose ? QStringLiteral("composition-request-scroll")
                                          : QStringLiteral("request-scroll"));
    // Capped only in the compose task; fitRequestScroll below applies the limit.
    _requestScroll->setCapped(compose);
    _requestScroll->updateGeometry();

    // The header.
    const int count = int(guidance->terms().size() + guidance->notes().size());
    _notesTitle->setText(count > 0 ? strings->writingNotes() + QStringLiteral(" · ") + QString::number(count)
                                   : strings->writingNotes());
    const bool expanded = _tools.notesExpanded();
    _toggle->setIcon(expanded ? Icon::ExpandLess : Icon::ExpandMore);
    setPlainToolTip(_toggle, expanded ? strings->collapseNotes() : strings->showNotes());

    // The list, or the attention line.
    reconcileCards();
    _emptyHint->setText(strings->addContextForThisText());
    // The empty hint is also hidden while a note is being edited.
    _emptyHint->setVisible(count == 0 && !_tools.editingId());
    _list->setVisible(expanded);
    bool attention = false;
    // Computed only while collapsed, when the cards with their own subtitles can't be seen: a
    // detached note or a term with no match in the input raises the line.
    if (!expanded) {
        const QString text = _tools.inputText();
        for (const MeaningNote &note : guidance->notes())
            attention = attention || note.detached();
        for (const QString &term : guidance->terms())
            attention = attention || WritingGuidance::termMatches(term, text).empty();
    }
    _attention->setText(strings->someTargetsNeedAttention());
    _attention->setVisible(attention);
    _spacer->setVisible(!expanded);

    // Undo, restore or pending, clear all.
    _undo->setText(escapeMnemonics(strings->undoDeletion()));
    _undo->setVisible(bool(_tools.removedGuidance()));
    const bool pending = bool(session.draftGuidance);
    // Restore gives way to the pending line while draft guidance waits.
    _restore->setVisible(!pending && session.hasRestorePoint());
    _restore->setText(escapeMnemonics(session.restored ? strings->redoChanges() : strings->restorePreviousResult()));
    setPlainToolTip(_restore,
                    session.restored ? strings->redoChangesTooltip() : strings->restorePreviousResultTooltip());
    _pending->setText(strings->pendingChanges());
    _pending->setVisible(pending);
    _clearAll->setText(escapeMnemonics(strings->clearAllContext()));
    _clearAll->setShortcutText(keyText(kClearGuidanceKeys));
    // Clear-all shows only when there is some guidance.
    _clearAll->setVisible(!guidance->isEmpty());

    // The note editor's texts.
    setPlainToolTip(_finish, strings->doneEditing(), keyText(kFinishEditingKeys));
    if (const auto &editing = _tools.editingId()) {
        const qsizetype index = noteIndexOf(*guidance, *editing);
        // An editing id with no matching note is treated like a whole-text note for the hint.
        const bool wholeText = index < 0 || guidance->notes()[std::size_t(index)].span().isEmpty();
        _noteFrame->setHint(wholeText ? strings->wholeTextNoteHint() : strings->explainWhatYouMean());
    }

    refreshBusy();
    // Last, after every row's visibility is final, because it measures the visible rows.
    fitRequestScroll();
}

void GuidancePanel::refreshBusy()
{
    Session &session = _tools.session();
    const bool composing = _tools.composing();
    // Start-again also waits out a composition in the session and pending draft guidance.
    _again->setEnabled(!composing && !session.composing && !session.draftGuidance);
    _clearRequest->setEnabled(!composing);
    _finish->setEnabled(!composing);
    _clearAll->setEnabled(!composing && !session.composing);
}

void GuidancePanel::reconcileCards()
{
    Session &session = _tools.session();
    const auto strings = session.strings();
    const GuidancePtr guidance = _tools.currentGuidance();
    const QString text = _tools.inputText();
    const auto &focused = _tools.focusedId();
    const auto &editing = _tools.editingId();
    const auto &anchoring = _tools.anchoringId();

    // Catalogue texts shared by every card, copied into each entry.
    GuidanceCardContent common;
    common.nextText = strings->nextOccurrence();
    common.deleteText = strings->deleteLabel();
    common.editText = strings->edit();
    common.moreText = strings->more();
    common.changeTargetText = strings->changeTarget();
    common.noExplanationText = strings->noExplanationYet();
    common.selectPassageText = strings->selectPassageInSource();
    common.linkText = strings->linkToSelection();
    common.cancelText = strings->cancel();

    std::vector<GuidanceCardContent> wanted;
    std::set<QString> ids;
    for (const QString &term : guidance->terms()) {
        GuidanceCardContent c = common;
        c.kind = GuidanceCardContent::Kind::Term;
        c.id = termAnnotationId(term);
        // Duplicate ids are skipped, so the first term or note with a given id gets the card.
        if (!ids.insert(c.id).second)
            continue; // one card per id
        const std::size_t matches = WritingGuidance::termMatches(term, text).size();
        c.title = term;
        c.term = term;
        c.kindLabel = strings->markAsTerm();
        // No match gives the not-in-source subtitle; more than one match shows the next button: 0
        // gives the subtitle, 1 neither, 3 the button.
        c.subtitle = matches == 0 ? strings->notInSource() : QString();
        c.nextOccurrence = matches > 1;
        c.focused = focused == c.id;
        wanted.push_back(std::move(c));
    }
    // Link-to-selection is enabled only when the input has a non-empty trimmed selection.
    const bool canLink = _tools.trimmedSelection().has_value();
    const auto &notes = guidance->notes();
    for (qsizetype i = 0; i < qsizetype(notes.size()); ++i) {
        const MeaningNote &note = notes[std::size_t(i)];
        GuidanceCardContent c = common;
        c.kind = GuidanceCardContent::Kind::Note;
        // The note key takes the note's index in the list.
        c.id = noteKey(note, i);
        if (!ids.insert(c.id).second)
            continue;
        c.title = note.span().isEmpty() ? strings->wholeText() : note.span();
        c.kindLabel = strings->addContext();
        c.subtitle = note.detached() ? strings->unlinkedNotApplied() : QString();
        c.hasSpan = !note.span().isEmpty();
        c.editing = editing == c.id;
        c.anchoring = anchoring == c.id;
        c.linkEnabled = canLink;
        c.meaning = note.meaning();
        c.focused = focused == c.id;
        wanted.push_back(std::move(c));
    }

    // The editor leaves a card that is no longer edited (or no longer there) first.
    if (!editing || !ids.count(*editing))
        parkEditor();
    else if (GuidanceCard *current = qobject_cast<GuidanceCard *>(_editorBox->parentWidget());
             current && current->id() != *editing)
        parkEditor();

    // Cards whose ids are no longer wanted are taken out of _cards and the column.
    for (auto it = _cards.begin(); it != _cards.end();) {
        if (ids.count(it->first)) {
            ++it;
            continue;
        }
        if (GuidanceCard *gone = it->second.data()) {
            // Its own button may be the one that removed it: it leaves the window now and is
            // deleted once that button is done.
            _cardColumn->removeWidget(gone);
            gone->hide();
            gone->setParent(_graveyard.get());
            gone->deleteLater();
        }
        // The entry is erased even when the card itself is already gone.
        it = _cards.erase(it);
    }

    QWidget *content = _list->widget();
    // Each card is moved to index i only when it isn't there: with wanted a, b and a column b, a,
    // a is moved to 0 and b then sits at 1.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const GuidanceCardContent &c = wanted[i];
        GuidanceCard *card = this->card(c.id);
        if (!card) {
            card = new GuidanceCard(_tools, content);
            _cards[c.id] = card;
        }
        card->setContent(c);
        if (_cardColumn->indexOf(card) != int(i)) {
            _cardColumn->removeWidget(card);
            _cardColumn->insertWidget(int(i), card);
        }
        card->show();
        // After setContent, which has hidden the meaning, the editor takes its place.
        if (c.editing)
            card->setEditorBox(_editorBox);
    }
}

void GuidancePanel::parkEditor()
{
    // Already parked on the panel: nothing to do.
    if (_editorBox->parentWidget() == this)
        return;
    const QWidget *focus = QApplication::focusWidget();
    // Focus inside the editor is moved elsewhere first, so it isn't left on a widget about to be
    // hidden.
    if (focus && _editorBox->isAncestorOf(focus))
        _tools.focusFallback();
    _editorBox->hide();
    // Taken out of the card's layout before reparenting, so the card keeps no item for it.
    if (auto *layout = _editorBox->parentWidget() ? _editorBox->parentWidget()->layout() : nullptr)
        layout->removeWidget(_editorBox);
    _editorBox->setParent(this);
    _editorBox->hide();
}

void GuidancePanel::revealCard(const QString &id)
{
    // Deferred to the next turn of the event loop, so a card just created or moved is laid out; by
    // then the id may be gone or hidden, which ends the call.
    QTimer::singleShot(0, this, [this, id] {
        GuidanceCard *target = card(id);
        if (!target || !_list->isVisible() || !target->isVisible())
            return;
        QWidget *content = _list->widget();
        // Activated so the card's position is current before it is read.
        if (content->layout())
            content->layout()->activate();
        const int top = target->mapTo(content, QPoint(0, 0)).y();
        const int viewport = _list->viewport()->height();
        QScrollBar *bar = _list->verticalScrollBar();
        // Example: card top 400, viewport 300, card 100 high gives 400 − 0.3 × 200 = 340, clamped
        // to the bar's range.
        const int value = std::clamp(int(std::lround(top - kRevealAlignment * (viewport - target->height()))),
                                     bar->minimum(), bar->maximum());
        // One animation, made on first use and reused; stop() lets a new reveal retarget one still
        // running.
        if (!_reveal) {
            _reveal = new QPropertyAnimation(bar, "value", this);
            _reveal->setDuration(kRevealMs);
            _reveal->setEasingCurve(QEasingCurve::InOutCubic);
        }
        _reveal->stop();
        // With motion frozen the bar jumps straight to the target.
        if (motion::frozen()) {
            bar->setValue(value);
            return;
        }
        _reveal->setStartValue(bar->value());
        _reveal->setEndValue(value);
        _reveal->start();
    });
}

void GuidancePanel::fitRequestScroll()
{
    if (!_requestScroll->capped()) {
        // Uncapped, any earlier limit is lifted.
        _requestScroll->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    // The free height is what the header and the lines below leave; the request may take
    // three quarters of it, the list the rest.
    auto *column = static_cast<QVBoxLayout *>(layout());
    int fixed = 0;
    int shown = 0;
    for (QWidget *w : {static_cast<QWidget *>(_divider), _notesTitle->parentWidget(), static_cast<QWidget *>(_attention),
                       static_cast<QWidget *>(_undo), static_cast<QWidget *>(_restore),
                       static_cast<QWidget *>(_pending), static_cast<QWidget *>(_clearAll)}) {
        if (w->isVisibleTo(this)) {
            fixed += w->sizeHint().height();
            ++shown;
        }
    }
    // One gap per counted row plus one more.
    fixed += column->spacing() * (shown + 1);
    const int free = std::max(0, height() - fixed);
    // Example: panel 600 high, counted rows and gaps 200: free 400, limit 300, but never under the
    // view's minimum.
    _requestScroll->setMaximumHeight(std::max(_requestScroll->minimumSizeHint().height(), int(kRequestShare * free)));
}

void GuidancePanel::fitRequestHint()
{
    // The empty field shows its hint whole: as many lines as it wraps to. Measured at the
    // panel's width less the field's padding and a scroll bar, shown or not, so that the
    // bar coming or going never changes the field's height.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // Example: panel 300 wide, inset 20, bar 14 gives 266.
    const int width = std::max(1, this->width() - kRequestHintInset - bar);
    const QFontMetrics fm(_request->font());
    const double height = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, _requestHint).height();
    // The 0.01 keeps a height of exactly two lines from rounding up to three through floating
    // error.
    const int lines = int(std::ceil(height / std::max(1, fm.lineSpacing()) - 0.01));
    // One to three lines: 5 becomes 3, 0 becomes 1.
    const int least = std::clamp(lines, 1, kRequestMaxLines);
    // The limits are set only when the count changes.
    if (least != _requestHintLines) {
        _requestHintLines = least;
        _request->setLineLimits(least, kRequestMaxLines);
    }
}

void GuidancePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The hint only rewraps on a width change; the request limit also depends on height, so it is
    // refitted on any resize.
    if (event->size().width() != event->oldSize().width())
        fitRequestHint();
    fitRequestScroll();
}

} // namespace inkfold
