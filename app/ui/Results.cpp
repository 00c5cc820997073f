/*
 * Builds the results area of the writing workspace and the action row under it. ModelStatus lists
 * each configured lane's server status and refreshes itself on the servers' statusChanged.
 * ResultsArea shows that list inside a placeholder while the session has no lanes; otherwise it
 * hands its cards to a LaneGroup, which sizes and places them itself instead of through a layout.
 * ResultsArea::refresh has to run whenever the session's lanes change: it reuses the card of each
 * remaining lane, creates cards for new lanes, deletes the rest and renumbers all of them in lane
 * order. ResultActions reads the session's selected lane to label and enable its three buttons.
 */
#include "app/ui/Results.h"

#include "app/l10n/generated/AppLocalizations.h"
#include "app/services/Servers.h"
#include "app/session/Session.h"
#include "app/ui/KeyMap.h"
#include "app/ui/ResultCard.h"
#include "app/ui/Select.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/Button.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/PlainText.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace inkfold {

namespace {

constexpr int kSideMargin = 16;

// A borderless, see-through scroll area that never scrolls sideways, so the placeholder's text can
// scroll vertically when the area is short.
QScrollArea *plainScrollArea(QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFocusPolicy(Qt::NoFocus); // no Tab stop of its own
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the area nor its viewport paints a background, so the placeholder's outline and the
    // theme behind it show through.
    area->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

// Why Replace is off. The permission the full text names is macOS's own: elsewhere only what
// must hold is said.
QString pasteBackUnavailableText(const AppLocalizations &strings)
{
#ifdef Q_OS_MACOS
    return strings.pasteBackUnavailable();
#else
    return strings.pasteBackNeedsVerifiedField();
#endif
}

} // namespace

QString modelStatusText(const std::optional<LaneStatus> &status, const AppLocalizations &strings)
{
    // A missing status reads as checking; ModelStatus passes none for every lane when it has no
    // Servers.
    if (!status)
        return strings.statusChecking();
    switch (status->state) {
    case ServerState::checking:
        return strings.statusChecking();
    case ServerState::starting:
        return strings.statusStarting();
    case ServerState::ready:
        return strings.statusReady();
    case ServerState::external:
        return strings.statusConnected();
    case ServerState::stopped:
        return strings.statusStopped();
    case ServerState::modelFileMissing:
        return strings.modelFileMissing();
    case ServerState::serverFileMissing:
        return strings.serverFileMissing();
    case ServerState::loadingTimedOut:
        return strings.modelLoadingTimedOut();
    // These four states leave the switch and read the status's own text below.
    case ServerState::startFailed:
    case ServerState::exited:
    case ServerState::couldNotStart:
    case ServerState::unavailable:
        break;
    }
    return status->text();
}

// ---- ModelStatus ----

ModelStatus::ModelStatus(Session &session, Servers *servers, QWidget *parent)
    : QWidget(parent), _session(session), _servers(servers)
{
    setObjectName(QStringLiteral("model-status"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _notice = new PlainLabel(QString(), this);
    _notice->setObjectName(QStringLiteral("model-loading-notice"));
    _notice->setTextStyle(12);
    _notice->setWordWrap(true);
    _notice->setAlignment(Qt::AlignCenter);
    column->addWidget(_notice);
    // The gap is shown and hidden together with the notice, so no empty 8-pixel space is left
    // above the lines while nothing is starting.
    _gap = new QWidget(this);
    _gap->setFixedHeight(8);
    column->addWidget(_gap);
    // The per-lane lines get their own column, so refresh can add and remove them without
    // disturbing the notice and gap above.
    _lineColumn = new QVBoxLayout;
    _lineColumn->setSpacing(2);
    column->addLayout(_lineColumn);
    // Without Servers nothing calls refresh on its own; ResultsArea::refresh still calls it.
    if (_servers)
        connect(_servers, &Servers::statusChanged, this, &ModelStatus::refresh);
    refresh();
}

void ModelStatus::refresh()
{
    const auto strings = _session.strings();
    const std::vector<LaneConfig> &lanes = _session.config->lanes;
    auto statusOf = [this](const LaneConfig &lane) -> std::optional<LaneStatus> {
        return _servers ? _servers->status(lane.modelTag()) : std::nullopt;
    };
    // The notice and its gap show while at least one lane's server reports starting; with no
    // lanes, or no Servers, any_of is false and both hide.
    const bool starting = std::any_of(lanes.begin(), lanes.end(), [&](const LaneConfig &lane) {
        const auto status = statusOf(lane);
        return status && status->state == ServerState::starting;
    });
    // The text is set even while the notice is hidden, so it is already current when it shows.
    _notice->setText(strings->modelLoadingNotice());
    _notice->setVisible(starting);
    _gap->setVisible(starting);

    // One line is kept per configured lane. Missing lines are appended and surplus ones are
    // deleted from the end, so going from 5 lanes to 3 removes the last two labels. The remaining
    // labels are reused and only their text changes.
    while (_lines.size() < lanes.size()) {
        auto *line = new PlainLabel(QString(), this);
        line->setObjectName(QStringLiteral("model-status-line"));
        line->setTextStyle(12);
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        _lineColumn->addWidget(line);
        _lines.push_back(line);
    }
    while (_lines.size() > lanes.size()) {
        delete _lines.back();
        _lines.pop_back();
    }
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        // In blind mode the tag is hidden: the second lane reads as the catalogue's model word, a
        // space and 2, then ": " and its status text. Otherwise the model tag leads.
        const QString label = _session.config->blind ? strings->model() + QLatin1Char(' ') + QString::number(i + 1)
                                                     : lanes[i].modelTag();
        _lines[i]->setText(label + QStringLiteral(": ") + modelStatusText(statusOf(lanes[i]), *strings));
    }
}

// isVisibleTo(this) ignores whether the ModelStatus itself is on screen, so this reports only the
// notice's own state: empty while no server is starting.
QString ModelStatus::noticeText() const { return _notice->isVisibleTo(this) ? _notice->text() : QString(); }

QStringList ModelStatus::lines() const
{
    QStringList texts;
    for (PlainLabel *line : _lines)
        texts << line->text();
    return texts;
}

// ---- The placeholder and the lane group ----

class ResultsArea::Placeholder : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Draws only a 1-pixel outline with 4-pixel corners in the theme's outlineVariant colour. The
    // half-pixel inset puts the line on whole pixels instead of smearing it across two by
    // antialiasing.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setPen(QPen(Theme::active().colors.outlineVariant, 1));
        painter.drawPath(shape);
    }
};

class ResultsArea::LaneGroup : public QScrollArea
{
public:
    // setCards gives the group its cards and its mode; arrange then sizes the content widget and
    // places each card, and every viewport resize runs it again.
    explicit LaneGroup(QWidget *parent) : QScrollArea(parent)
    {
        // Tab goes into the cards; the group itself is no stop.
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Not resizable, because arrange sets the content's size itself; in list mode that size is
        // taller than the view, which gives the scroll bar its range.
        setWidgetResizable(false);
        viewport()->setAutoFillBackground(false);
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("result-lanes-content"));
        content->setAutoFillBackground(false);
        setWidget(content);
    }

    void setCards(const std::vector<ResultCard *> &cards, bool list)
    {
        _cards = cards;
        _list = list;
        // Only a list scrolls; side by side, the cards fill the view exactly.
        setVerticalScrollBarPolicy(list ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // The parent layout has to ask again for minimumSizeHint, which depends on the mode just
        // set.
        updateGeometry();
        arrange();
    }

    // A list is never lower than a card can be laid out, so the card in view shows whole
    // in the smallest window; the screen around it scrolls instead.
    QSize minimumSizeHint() const override
    {
        QSize size = QScrollArea::minimumSizeHint();
        if (_list) {
            for (ResultCard *card : _cards)
                size.setHeight(std::max(size.height(), card->minimumSizeHint().height() + 2 * frameWidth()));
        }
        return size;
    }

    void arrange()
    {
        QWidget *content = widget();
        const int n = int(_cards.size());
        const QSize view = viewport()->size();
        // With no cards the content shrinks to zero height at the view's width.
        if (n == 0) {
            content->resize(view.width(), 0);
            return;
        }
        if (_list) {
            // A view lower than a card gets cards as high as the view, so the card in view
            // shows whole, its rating row included; never lower than a card can be laid out.
            int cardHeight = std::min(kListCardHeight, view.height());
            for (ResultCard *card : _cards)
                cardHeight = std::max(cardHeight, card->minimumSizeHint().height());
            const int height = n * cardHeight + (n - 1) * kListSpacing;
            content->resize(view.width(), height);
            for (int i = 0; i < n; ++i)
                _cards[i]->setGeometry(0, i * (cardHeight + kListSpacing), view.width(), cardHeight);
        } else {
            content->resize(view);
            // Equal widths; edges rounded from the running sum so no pixel is lost.
            const double width = double(view.width() - (n - 1) * kRowSpacing) / n;
            for (int i = 0; i < n; ++i) {
                const int x0 = int(std::lround(i * (width + kRowSpacing)));
                const int x1 = int(std::lround(i * (width + kRowSpacing) + width));
                _cards[i]->setGeometry(x0, 0, x1 - x0, view.height());
            }
        }
        // Cards created since the last arrange need this: a child added to a parent that is
        // already visible stays hidden until it is shown.
        for (ResultCard *card : _cards)
            card->show();
    }

protected:
    bool viewportEvent(QEvent *event) override
    {
        // Resizes arrive at the viewport, not at the scroll area, so the cards are laid out again
        // here whenever the view's size changes.
        if (event->type() == QEvent::Resize)
            arrange();
        return QScrollArea::viewportEvent(event);
    }

private:
    std::vector<ResultCard *> _cards;
    bool _list = false;
};

// ---- ResultsArea ----

ResultsArea::ResultsArea(Session &session, Servers *servers, QWidget *parent) : QWidget(parent), _session(session)
{
    setObjectName(QStringLiteral("writing-results"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    column->setSpacing(0);

    // The placeholder frames a scrollable column in which stretches above and below centre the
    // hint text and the model status. The 1-pixel margin keeps the scroll area inside the painted
    // outline.
    _placeholder = new Placeholder(this);
    _placeholder->setObjectName(QStringLiteral("results-placeholder"));
    auto *frame = new QVBoxLayout(_placeholder);
    frame->setContentsMargins(1, 1, 1, 1);
    QScrollArea *scroll = plainScrollArea(_placeholder);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *centred = new QVBoxLayout(inner);
    centred->setContentsMargins(12, 12, 12, 12);
    centred->setSpacing(0);
    centred->addStretch(1);
    _appears = new PlainLabel(QString(), inner);
    _appears->setObjectName(QStringLiteral("result-appears-here"));
    _appears->setTone(TextTone::Muted);
    _appears->setAlignment(Qt::AlignCenter);
    _appears->setWordWrap(true);
    centred->addWidget(_appears);
    centred->addSpacing(12);
    _status = new ModelStatus(session, servers, inner);
    centred->addWidget(_status);
    centred->addStretch(1);
    scroll->setWidget(inner);
    frame->addWidget(scroll);
    column->addWidget(_placeholder, 1);

    // The placeholder and the group both get stretch 1, but refresh shows only one of them at a
    // time.
    _group = new LaneGroup(this);
    _group->setObjectName(QStringLiteral("result-lanes"));
    column->addWidget(_group, 1);
    // Picks which of the two shows and builds cards for any lanes the session already has.
    refresh();
}

ResultCard *ResultsArea::cardFor(const LanePtr &lane) const
{
    // Matched by lane object, not by position, so a lane that changes place keeps its card.
    for (ResultCard *card : _cards)
        if (card->lane() == lane)
            return card;
    return nullptr;
}

bool ResultsArea::showsPlaceholder() const { return _session.lanes.empty(); }

bool ResultsArea::showsList() const
{
    // Either condition makes a list. A 700-wide area with 3 lanes stands them side by side; the
    // same area at 680 wide, or with 4 lanes, lists them.
    return width() <= kNarrowWidth || int(_session.lanes.size()) >= kListFromLanes;
}

void ResultsArea::refresh()
{
    _appears->setText(_session.strings()->resultAppearsHere());
    _status->refresh();

    std::vector<ResultCard *> next;
    next.reserve(_session.lanes.size());
    // A card found for a lane is refreshed in place and keeps its field and caret. A lane without
    // one gets a new card in the group's content widget.
    for (const LanePtr &lane : _session.lanes) {
        ResultCard *card = cardFor(lane);
        if (!card)
            card = new ResultCard(_session, lane, _group->widget());
        else
            card->refresh();
        next.push_back(card);
        // Numbers follow lane order from 1, so a card moves from 3 to 2 when an earlier lane goes.
        card->setNumber(int(next.size()));
    }
    // The list is current before any card goes: hiding a card that holds the focus moves
    // the focus on, into another card that may pick its lane and notify, and the refresh
    // that this runs within this one must find the list whole.
    const std::vector<ResultCard *> old = std::exchange(_cards, next);
    for (ResultCard *card : old) {
        if (std::find(next.begin(), next.end(), card) != next.end())
            continue;
        // Its lane is gone. The card may be the sender of what changed the lanes.
        card->detach();
        card->hide();
        // Deletion waits for the event loop, after the call that changed the lanes has returned.
        card->deleteLater();
    }

    const bool empty = _cards.empty();
    _placeholder->setVisible(empty);
    _group->setVisible(!empty);
    // Runs even when the group is hidden, so an emptied group drops the pointers to its old cards.
    _group->setCards(_cards, showsList());
}

void ResultsArea::commitCompositions()
{
    for (ResultCard *card : _cards)
        card->commitComposition();
}

void ResultsArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The width may cross kNarrowWidth and switch between list and row, so the mode is worked out
    // again on every resize.
    _group->setCards(_cards, showsList());
}

// ---- ResultActions ----

ResultActions::ResultActions(Session &session, UseResult useResult, QWidget *parent)
    : QWidget(parent), _session(session), _useResult(std::move(useResult))
{
    setObjectName(QStringLiteral("result-actions"));
    auto *row = new FlowLayout(this, 8, 8);
    _replace = new Button(Button::Variant::Tonal, QString(), this);
    _replace->setObjectName(QStringLiteral("replace-result"));
    _copy = new Button(Button::Variant::Outlined, QString(), this);
    _copy->setObjectName(QStringLiteral("copy-result"));
    _refine = new Button(Button::Variant::Outlined, QString(), this);
    _refine->setObjectName(QStringLiteral("refine-composition"));
    _refine->setLeadingIcon(Icon::Edit);
    row->addWidget(_replace);
    row->addWidget(_copy);
    row->addWidget(_refine);
    // Both buttons share one callback: true asks for paste-back, false for copy only.
    connect(_replace, &Button::clicked, this, [this] { _useResult(true); });
    connect(_copy, &Button::clicked, this, [this] { _useResult(false); });
    // Refine acts on whichever lane is selected at the click; with none selected it does nothing.
    connect(_refine, &Button::clicked, this, [this] {
        if (const LanePtr lane = _session.selectedLane())
            _session.startRefine(lane);
    });
    // Select is given the session's changed signal, a function listing the values the buttons'
    // state depends on, and this row's refresh.
    _select = new Select(
        &_session, &Session::changed,
        [this] {
            const LanePtr lane = _session.selectedLane();
            return QVariantList{lane && lane->finishedCleanly(), _session.canPaste(),
                                lane && _session.canRefineComposition(lane), false};
        },
        [this] { refresh(); }, this);
    refresh();
}

void ResultActions::refresh()
{
    const auto strings = _session.strings();
    const LanePtr lane = _session.selectedLane();
    const bool clean = lane && lane->finishedCleanly();
    // The task decides which buttons show: Replace for rewrite, Refine otherwise, and Copy in
    // both.
    const bool rewrite = _session.task == WritingTask::rewrite;

    const QString pasteKeys = keyText(hintKeys(KeyAction::Paste));
    _replace->setText(strings->replace() + QLatin1Char(' ') + pasteKeys);
    // The tooltip asks the capture whether paste-back is possible. Enabling also needs a cleanly
    // finished lane and the session's canPaste.
    setPlainToolTip(_replace, _session.capture.canPaste() ? strings->pasteBackToOriginalApp()
                                                          : pasteBackUnavailableText(*strings));
    setShortcutName(_replace, strings->replace(), pasteKeys);
    _replace->setEnabled(clean && _session.canPaste());
    _replace->setVisible(rewrite);

    const QString copyKeys = keyText(hintKeys(KeyAction::Copy));
    _copy->setText(strings->copyOnly() + QLatin1Char(' ') + copyKeys);
    setShortcutName(_copy, strings->copyOnly(), copyKeys);
    // Copy needs only a cleanly finished selected lane; a lane that is still streaming, failed or
    // refused leaves it disabled.
    _copy->setEnabled(clean);

    _refine->setText(strings->refineThisMessage());
    _refine->setEnabled(lane && _session.canRefineComposition(lane));
    _refine->setVisible(!rewrite);
}

} // namespace inkfold
