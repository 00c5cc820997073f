/*
 * Shows one lane's generation as a card. A rounded Box, whose border marks the selected lane,
 * holds either an error label, a refusal label or the result part (missing-term warning, cut-off
 * banner and editable text field). A row below holds a spinner, two rating thumbs and the elapsed
 * time. Lane changes reach laneChanged, which asks a FrameThrottle for a redraw; refresh then
 * rebuilds the whole card from the LaneState and the Session. An EditorBinding ties the field to
 * lane->text, eventFilter turns clicks and keyboard focus on the field into lane selection, and a
 * screen reader sees the card as a group that is busy while streaming.
 */
#include "app/ui/ResultCard.h"

#include "app/core/WritingGuidance.h"
#include "app/session/Session.h"
#include "app/ui/EditorBinding.h"
#include "app/ui/FrameThrottle.h"
#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/ThemeStyle.h"
#include "app/ui/widgets/Announcement.h"
#include "app/ui/widgets/ComposingTextEdit.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/FocusRing.h"
#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/Spinner.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace inkfold {

namespace {

// Corner radius of the box; the focus ring uses kRadius - 2 so it nests inside the border.
constexpr double kRadius = 8;
// Base padding. Labels and the field use kPadding - 2 because the box's inner layout already adds
// 2 on each side.
constexpr int kPadding = 12;

// The box's border: 1.5 in primary around the selected lane, else 1 in a faint rose.
QColor idleBorder(Brightness brightness)
{
    // One fixed colour per brightness; the selected border takes the theme's primary colour
    // instead.
    return brightness == Brightness::Dark ? QColor::fromRgba(0xFF71182A) : QColor::fromRgba(0xFFF0A0AE);
}

// The card as a screen reader meets it: a group, busy while its lane streams.
class CardAccessible : public QAccessibleWidget
{
public:
    explicit CardAccessible(ResultCard *card) : QAccessibleWidget(card, QAccessible::Grouping) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Mirrors the card's streaming flag; showStreaming sends a busy state-change event so
        // readers ask for it again.
        s.busy = static_cast<ResultCard *>(widget())->streaming();
        return s;
    }
};

QAccessibleInterface *cardAccessible(const QString &className, QObject *object)
{
    // Compares against the exact class name, so the factory serves only ResultCard objects and
    // returns null for every other widget.
    if (className != QLatin1String(ResultCard::staticMetaObject.className()))
        return nullptr;
    auto *card = qobject_cast<ResultCard *>(object);
    return card ? new CardAccessible(card) : nullptr;
}

class InfoIcon : public QWidget
{
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A fixed 16-pixel info icon in the theme's onSurfaceVariant colour.
        paintIcon(painter, QRectF(0, 0, 16, 16), Icon::InfoOutline, Theme::active().colors.onSurfaceVariant);
    }
};

// The focus ring round the part of a result's text in view (a card in a list that scrolls
// may stand partly outside it, and a ring cut at the list's edge would not close), in the
// field's coordinates. The card's box draws it where the field's padding lets it show
// through; the field draws it again over its text where the two meet.
QRectF textFocusRing(const QWidget *field)
{
    // Empty when the field is hidden or scrolled fully out of view, and then neither the box nor
    // the field paints a ring.
    return QRectF(field->visibleRegion().boundingRect());
}

class ResultField : public ComposingTextEdit
{
public:
    using ComposingTextEdit::ComposingTextEdit;

protected:
    void paintDecorations(QPainter &painter) override
    {
        const QRectF ring = textFocusRing(this);
        if (hasFocus() && !ring.isEmpty())
            paintFocusRing(painter, ring.translated(-viewport()->pos()), kRadius - 2, FocusFace::PrimaryBorder);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        ComposingTextEdit::focusInEvent(event);
        // Repaints the viewport at once so the ring over the text appears with the focus.
        viewport()->update();
    }
};

} // namespace

QString elapsedText(qint64 elapsedMs)
{
    // Milliseconds to seconds with one decimal: 1234 gives "1.2s" and 0 gives "0.0s".
    return QString::number(double(elapsedMs) / 1000.0, 'f', 1) + QStringLiteral("s");
}

QStringList missingTermsNow(const LaneState &lane)
{
    // Checks each term against the lane's current text, so a term that a user types back into an
    // edited result drops out of the warning.
    QStringList missing;
    for (const QString &term : lane.generation.missingTerms)
        if (WritingGuidance::termMatches(term, lane.text).empty())
            missing << term;
    return missing;
}

// The card's box: rounded, its border marking the selected lane. The result's text shows
// through it (the field has no background of its own): while the text has the focus a
// ring stands round it, one width in from the primary border (textFocusRing).
class ResultCard::Box : public QWidget
{
public:
    using QWidget::QWidget;

    void setFocusTarget(QWidget *target) { _focusTarget = target; }

    void setSelected(bool selected)
    {
        // Repaints only on a real change.
        if (selected == _selected)
            return;
        _selected = selected;
        update();
    }
    bool selected() const { return _selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme &theme = Theme::active();
        // The outline is inset by half the pen width so a 1.5-pixel border is drawn entirely
        // inside the widget.
        const double width = _selected ? 1.5 : 1.0;
        const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        QPainterPath shape;
        shape.addRoundedRect(box, kRadius, kRadius);
        painter.fillPath(shape, theme.colors.surfaceContainerLowest);
        painter.setPen(QPen(_selected ? theme.colors.primary : idleBorder(theme.brightness), width));
        painter.drawPath(shape);
        if (_focusTarget && _focusTarget->hasFocus()) {
            // The same ring as the field's, mapped from the field into the box's coordinates.
            const QRectF ring = textFocusRing(_focusTarget);
            if (!ring.isEmpty())
                paintFocusRing(painter, ring.translated(_focusTarget->mapTo(this, QPoint())), kRadius - 2,
                               FocusFace::PrimaryBorder);
        }
    }

private:
    bool _selected = false;
    QWidget *_focusTarget = nullptr;
};

// A full-width strip in the error-container colour with one wrapped line of text.
class ResultCard::Banner : public QWidget
{
public:
    explicit Banner(QWidget *parent) : QWidget(parent)
    {
        // Fixed vertical policy: the layout takes the height from heightForWidth.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setText(const QString &text)
    {
        _text = text;
        updateGeometry();
        update();
    }
    const QString &text() const { return _text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QFontMetrics fm(metrics::font(11));
        // Wraps the text in the width less both paddings (at least 1 pixel) and adds 12 for the
        // 6-pixel top and bottom margins that paintEvent uses; 10000 is only a tall enough bound.
        return fm.boundingRect(QRect(0, 0, std::max(1, width - 2 * kPadding), 10000), Qt::TextWordWrap, _text).height()
               + 12;
    }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const ColorScheme &c = Theme::active().colors;
        painter.fillRect(rect(), c.errorContainer);
        painter.setPen(c.onErrorContainer);
        painter.setFont(metrics::font(11));
        painter.drawText(rect().adjusted(kPadding, 6, -kPadding, -6), Qt::TextWordWrap | Qt::AlignVCenter, _text);
    }

private:
    QString _text;
};

ResultCard::ResultCard(Session &session, LanePtr lane, QWidget *parent)
    : QWidget(parent), _session(session), _lane(std::move(lane))
{
    // The function-local static installs the accessibility factory once per process, when the
    // first card is built.
    static const bool accessible = [] {
        QAccessible::installFactory(cardAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("result-card-") + _lane->id);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _box = new Box(this);
    _box->setObjectName(QStringLiteral("result-box"));
    auto *inside = new QVBoxLayout(_box);
    // The 2-pixel inner margin keeps children clear of the border, which is at most 1.5 pixels
    // wide.
    inside->setContentsMargins(2, 2, 2, 2);
    inside->setSpacing(0);

    _error = new PlainLabel(QString(), _box);
    _error->setObjectName(QStringLiteral("result-error"));
    _refused = new PlainLabel(QString(), _box);
    _refused->setObjectName(QStringLiteral("result-refused"));
    _refused->setTone(TextTone::Muted);
    // Error and refusal labels share one style; refresh shows at most one of them, and hides the
    // result part whenever either is shown.
    for (PlainLabel *label : {_error, _refused}) {
        label->setSelectable(true);
        // In place of the result field, Tab reaches it (a stopped lane's "Stopped." too).
        label->setFocusPolicy(Qt::StrongFocus);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setContentsMargins(kPadding - 2, kPadding - 2, kPadding - 2, kPadding - 2);
        label->setTextStyle(14);
        inside->addWidget(label, 1);
    }

    _result = new QWidget(_box);
    auto *result = new QVBoxLayout(_result);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(0);
    _warning = new QWidget(_result);
    _warning->setObjectName(QStringLiteral("protected-term-warning"));
    auto *warning = new QHBoxLayout(_warning);
    warning->setContentsMargins(kPadding - 2, 8, kPadding - 2, 0);
    warning->setSpacing(6);
    warning->addWidget(new InfoIcon(_warning), 0, Qt::AlignTop);
    _warningText = new PlainLabel(QString(), _warning);
    _warningText->setTextStyle(11);
    _warningText->setTone(TextTone::Muted);
    _warningText->setWordWrap(true);
    warning->addWidget(_warningText, 1);
    result->addWidget(_warning);
    _cutOff = new Banner(_result);
    _cutOff->setObjectName(QStringLiteral("output-cut-off"));
    result->addWidget(_cutOff);
    _field = new ResultField(_result);
    _field->setObjectName(QStringLiteral("result-text-") + _lane->id);
    _field->setTextStyle(16, 1.5);
    _field->setContentPadding(kPadding - 2);
    _field->setWholeLines(true);
    _field->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Every background of the field is turned off, so the box's surface and its ring show through
    // the text.
    _field->viewport()->setAutoFillBackground(false);
    _field->setAttribute(Qt::WA_TranslucentBackground);
    _field->setFrameShape(QFrame::NoFrame);
    setTransparentBackground(_field);
    _field->setText(_lane->text);
    // Mouse presses land on the viewport and focus events on the field itself, so the filter
    // watches both.
    _field->viewport()->installEventFilter(this);
    _field->installEventFilter(this);
    _box->setFocusTarget(_field);
    result->addWidget(_field, 1);
    inside->addWidget(_result, 1);
    column->addWidget(_box, 1);
    column->addSpacing(6);

    auto *controls = new QWidget(this);
    auto *row = new FlowLayout(controls, 4, 4);
    _spinner = new Spinner(14, 2, controls);
    _spinner->setObjectName(QStringLiteral("result-progress"));
    row->addWidget(_spinner);
    _up = new IconButton(Icon::ThumbUpOutlined, 32, 20, controls);
    _up->setObjectName(QStringLiteral("thumb-up"));
    _down = new IconButton(Icon::ThumbDownOutlined, 32, 20, controls);
    _down->setObjectName(QStringLiteral("thumb-down"));
    // The rating, as a screen reader says it: pressed or not.
    for (IconButton *thumb : {_up, _down})
        thumb->setCheckable(true);
    row->addWidget(_up);
    row->addWidget(_down);
    // A vote goes to the session with the lane; the card reflects lane.rating on its next refresh.
    connect(_up, &IconButton::clicked, this, [this] { _session.vote(_lane, QStringLiteral("up")); });
    connect(_down, &IconButton::clicked, this, [this] { _session.vote(_lane, QStringLiteral("down")); });
    column->addWidget(controls);

    _elapsed = new PlainLabel(QString(), this);
    _elapsed->setObjectName(QStringLiteral("result-elapsed"));
    _elapsed->setTextStyle(10);
    _elapsed->setTone(TextTone::Muted);
    _elapsed->setMinimumHeight(16);
    column->addWidget(_elapsed);

    // The getter reads the lane's text. The setter drops edits until the lane has finished cleanly
    // and drops text equal to the lane's, then refreshes at once so the missing-term warning
    // follows the edit.
    _binding = new EditorBinding(
        _field, QStringLiteral("result-text"), [lane = _lane] { return lane->text; },
        [this](const QString &text, bool) {
            if (!_lane->finishedCleanly() || text == _lane->text)
                return;
            _lane->text = text;
            refresh();
        });
    // Coalesces lane changes into at most one refresh per kFrame.
    _redraw = new FrameThrottle(kFrame, [this] { refresh(); }, this);
    // Kept so detach can cut this exact connection.
    _laneConnection = connect(_lane.get(), &LaneState::changed, this, &ResultCard::laneChanged);
    refresh();
}

ResultCard::~ResultCard() { detach(); }

void ResultCard::detach()
{
    // Cuts the lane signal, any pending throttled redraw and the binding, so nothing reaches the
    // card later.
    disconnect(_laneConnection);
    _redraw->stop();
    if (_binding)
        _binding->dispose();
}

bool ResultCard::selected() const { return _box->selected(); }

bool ResultCard::redrawPending() const { return _redraw->pending(); }

void ResultCard::laneChanged() { _redraw->request(); }

void ResultCard::refresh()
{
    // Counts every refresh, whether throttled or direct.
    ++_refreshes;
    // Syncs the field with the lane's text before the rest of the card is derived.
    if (_binding)
        _binding->sync();
    const auto strings = _session.strings();
    const LaneState &lane = *_lane;
    const Generation &g = lane.generation;
    const bool clean = lane.finishedCleanly();

    _box->setSelected(_session.selectedLane() == _lane);
    // An error wins over a refusal, and a refusal wins over the result.
    _error->setVisible(g.error.has_value());
    _refused->setVisible(!g.error && g.refused);
    _result->setVisible(!g.error && !g.refused);
    if (g.error)
        _error->setText(QStringLiteral("⚠ ") + _session.errorText(*g.error));
    else if (g.refused)
        _refused->setText(strings->modelDeclinedText()
                          + (g.refusalReason && !g.refusalReason->isEmpty()
                                 ? QStringLiteral(" (") + *g.refusalReason + QStringLiteral(")")
                                 : QString()));

    const QStringList missing = missingTermsNow(lane);
    _warning->setVisible(!missing.isEmpty());
    if (!missing.isEmpty())
        _warningText->setText(strings->termsNotPreserved(missing.join(QStringLiteral(", "))));
    _cutOff->setVisible(g.truncated);
    if (g.truncated)
        _cutOff->setText(strings->outputCutOff());
    // Each of these tells the field's style and accessibility again even when it is unchanged.
    if (_field->isReadOnly() == clean)
        _field->setReadOnly(!clean);

    _spinner->setVisible(!lane.done);
    // Ratings are offered only for a clean result, and only when the lanes do not all agree;
    // agreement instead adds the same-result suffix to the elapsed time.
    const bool agree = _session.allLanesAgree();
    const bool rateable = clean && !agree;
    // Icon fill, primary colour and checked state all follow lane.rating, so "up" and "down"
    // exclude each other.
    _up->setIcon(lane.rating == QLatin1String("up") ? Icon::ThumbUpFilled : Icon::ThumbUpOutlined);
    _down->setIcon(lane.rating == QLatin1String("down") ? Icon::ThumbDownFilled : Icon::ThumbDownOutlined);
    _up->setIconColor(lane.rating == QLatin1String("up") ? std::optional<QColor>(Theme::active().colors.primary)
                                                         : std::nullopt);
    _down->setIconColor(lane.rating == QLatin1String("down") ? std::optional<QColor>(Theme::active().colors.primary)
                                                             : std::nullopt);
    _up->setChecked(lane.rating == QLatin1String("up"));
    _down->setChecked(lane.rating == QLatin1String("down"));
    _up->setEnabled(rateable);
    _down->setEnabled(rateable);
    setPlainToolTip(_up, strings->goodResult());
    setPlainToolTip(_down, strings->poorResult());
    const QString name = strings->resultNumber(_number);
    // The name and the elapsed text are set only when they differ, so screen readers are not told
    // about unchanged values.
    if (_field->accessibleName() != name)
        _field->setAccessibleName(name);
    // Empty while the lane still streams.
    const QString elapsed =
        lane.done ? elapsedText(g.elapsedMs) + (agree ? strings->sameResultSuffix() : QString()) : QString();
    if (_elapsed->text() != elapsed)
        _elapsed->setText(elapsed);
    // Runs last because the announcement reads the label texts set above.
    showStreaming(!lane.done);
    _redraw->ran(); // the next streamed piece waits a frame from now
}

void ResultCard::showStreaming(bool streaming)
{
    // State-change events go out only on real transitions.
    if (streaming == _streaming)
        return;
    _streaming = streaming;
    QAccessible::State changed;
    // Only the busy flag is reported as changed.
    changed.busy = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
    // The end of a stream is said once, with what the card then shows.
    if (streaming || _announced)
        return;
    _announced = true;
    const LaneState &lane = *_lane;
    // Picks what the card shows with the same precedence as refresh, reusing the label texts
    // refresh has just set.
    const QString shown = lane.generation.error     ? _error->text()
                          : lane.generation.refused ? _refused->text()
                                                    : lane.text;
    Announcement::announce(this, _session.strings()->resultNumber(_number) + QStringLiteral(": ") + shown);
}

void ResultCard::commitComposition()
{
    if (!_field->isComposing())
        return;
    // The platform's input method ends its pre-edit itself when it can; one that does not
    // (or none at all) gets the pre-edit committed as it stands, then forgets it.
    if (_field->hasFocus())
        QGuiApplication::inputMethod()->commit();
    // Checked again because the input method's own commit may already have ended the composition.
    if (!_field->isComposing())
        return;
    // A synthetic event commits the pre-edit text as it stands; reset then clears the input
    // method's state if the field has the focus.
    QInputMethodEvent commit;
    commit.setCommitString(_field->preeditText());
    QCoreApplication::sendEvent(_field, &commit);
    if (_field->hasFocus())
        QGuiApplication::inputMethod()->reset();
}

void ResultCard::setNumber(int number)
{
    // Refreshes only on a change; the number feeds the accessible name and the end-of-stream
    // announcement.
    if (number == _number)
        return;
    _number = number;
    refresh();
}

void ResultCard::select()
{
    // Only records the lane id and notifies the session; the border follows on the next refresh.
    _session.selectedLaneId = _lane->id;
    _session.notify();
}

bool ResultCard::eventFilter(QObject *watched, QEvent *event)
{
    // A press selects the lane before focus arrives, so the FocusIn that follows has nothing left
    // to select.
    if (watched == _field->viewport() && event->type() == QEvent::MouseButtonPress)
        select();
    // The keyboard's way to pick a lane without rating it. A click has picked it on its
    // press already, and focus that comes back (a closed dialog, the window activated)
    // leaves the choice alone.
    if (watched == _field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        _box->update();
    if (watched == _field && event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool fromKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                                  || reason == Qt::ShortcutFocusReason;
        if (fromKeyboard && _session.selectedLane() != _lane)
            select();
    }
    // Falls through to the base class, so the filter never consumes an event.
    return QWidget::eventFilter(watched, event);
}

} // namespace inkfold
