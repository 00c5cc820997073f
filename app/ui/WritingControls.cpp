/*
 * Builds the panel of writing choices: a row of output-language chips with an add menu, then a
 * tone scale, a writing-context (target) picker and a task picker that flow in one row.
 * WritingControls reads every value from Session and sends each user choice back through a Session
 * setter; refresh re-reads everything, while refreshChips, refreshTarget and refreshTask each redo
 * one part. ToneScale combines two end labels, a painted slider and painted level numbers, and its
 * setLevels raises _refreshing so that values set by code do not come back out as levelChosen.
 * MenuFace and TargetRow only paint and let the mouse pass through to the MenuButton or QMenu that
 * holds them. An accessibility factory, installed once, gives the tone slider the scale's value
 * text.
 */
#include "app/ui/WritingControls.h"

#include "app/l10n/Localizations.h"
#include "app/session/Session.h"
#include "app/ui/KeyMap.h"
#include "app/ui/Metrics.h"
#include "app/ui/Select.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/ButtonAccessible.h"
#include "app/ui/widgets/FilterChip.h"
#include "app/ui/widgets/FlowLayout.h"
#include "app/ui/widgets/Icons.h"
#include "app/ui/widgets/MenuButton.h"
#include "app/ui/widgets/PlainText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

namespace inkfold {

namespace {

// Fixed width of the whole tone scale, and so of its track: 220 wide with a 12 inset leaves 196
// for the levels, which puts three levels 98 apart and four about 65.3 apart.
constexpr int kToneWidth = 220;
// The slider's handle with its focus ring round it (radius 8, a gap of 2, a ring of 2): the
// track and the level numbers start and end this far in, so the ring is never cut.
constexpr int kHandleRadius = 8;
// Also the radius of the clipped gap round a focused handle; the ring is drawn at radius 11 with a
// 2-wide pen, so it covers 10 to 12 and stays inside the widget.
constexpr int kTrackInset = 12;
// Width bounds shared by the target menu and each TargetRow's size hint, so rows and menu agree.
constexpr int kMenuMinWidth = 280;
constexpr int kMenuMaxWidth = 320;

// Pairs a writing target with its icon; the order of the list below is both the picker's order and
// the index used for each target's shortcut.
struct TargetLook
{
    Target target;
    Icon icon;
};

const std::vector<TargetLook> &targetLooks()
{
    // Built once. Reordering it reorders the menu and changes every target's shortcut, since
    // targetShortcut uses the position.
    static const std::vector<TargetLook> looks{
        {Target::plain, Icon::Notes},      {Target::slack, Icon::Tag},
        {Target::dm, Icon::ChatBubbleOutline}, {Target::email, Icon::MailOutline},
        {Target::prComment, Icon::Code},   {Target::speaking, Icon::VoiceOverOutline},
    };
    return looks;
}

// Every Target gets its localized label; the return after the switch covers a value outside the
// listed enumerators and reads as the general label.
QString targetLabel(Target target, const AppLocalizations &strings)
{
    switch (target) {
    case Target::plain:
        return strings.targetGeneral();
    case Target::slack:
        return strings.targetSlack();
    case Target::dm:
        return strings.targetDm();
    case Target::email:
        return strings.targetEmail();
    case Target::prComment:
        return strings.targetPrComment();
    case Target::speaking:
        return strings.targetSpeaking();
    }
    return strings.targetGeneral();
}

// Linear search of the table; a target not listed gets Icon::Notes, the same icon as plain.
Icon targetIcon(Target target)
{
    for (const TargetLook &look : targetLooks())
        if (look.target == target)
            return look.icon;
    return Icon::Notes;
}

// Any task other than compose is named as rewriting.
QString taskName(WritingTask task, const AppLocalizations &strings)
{
    return task == WritingTask::compose ? strings.composeMessage() : strings.rewriteMyText();
}

// The face of a menu button: an optional icon, a text with its shortcut beside it or under
// it, and an expand arrow, in a rounded box with a 1-point outline-variant border.
class MenuFace : public QWidget
{
public:
    // Both _bold and _below start from shortcutBelow, but only _below can change later through
    // setShortcutBelow. The task face (true) is therefore bold for its whole life, and the target
    // face (false) keeps normal weight even when it folds.
    MenuFace(bool filled, bool shortcutBelow, QWidget *parent = nullptr)
        : QWidget(parent), _filled(filled), _bold(shortcutBelow), _below(shortcutBelow)
    {
        // Presses fall through to the MenuButton underneath, which opens the menu; the face only
        // draws.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The width depends on the texts, so the layout is asked for a new size before the repaint.
    void set(std::optional<Icon> icon, const QString &text, const QString &shortcut)
    {
        _icon = icon;
        _text = text;
        _shortcut = shortcut;
        updateGeometry();
        update();
    }
    const QString &text() const { return _text; }
    const QString &shortcut() const { return _shortcut; }

    // Puts the shortcut under the text, for a row short of width.
    void setShortcutBelow(bool below)
    {
        // Skips relayout when nothing changes, since the folding callback calls this on each
        // layout pass.
        if (_below == below)
            return;
        _below = below;
        updateGeometry();
        update();
    }
    // Width with the shortcut beside the text whatever _below is now; the row's folding measure
    // uses it, so the measured need does not depend on the current fold.
    int oneLineWidth() const { return size(false).width(); }

    QSize sizeHint() const override { return size(_below); }
    // Equal to the hint, so a layout never squeezes the face below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    // Example with an icon, text 50 wide and shortcut 20 wide beside it: 12 + (18 + 6) + 50 + (6 +
    // 20) + (3 + 18 + 6) = 139 wide and 32 high. Below, the width takes the wider of the two
    // texts, and the height grows past 32 when both lines plus 8 need it.
    QSize size(bool below) const
    {
        const QFontMetrics fm(textFont());
        const QFontMetrics sm(shortcutFont());
        int width = kPadding + (_icon ? kIcon + kGap : 0);
        int height = 32;
        if (below) {
            width += std::max(fm.horizontalAdvance(_text), sm.horizontalAdvance(_shortcut));
            height = std::max(height, fm.height() + sm.height() + 8);
        } else {
            width += fm.horizontalAdvance(_text);
            if (!_shortcut.isEmpty())
                width += kGap + sm.horizontalAdvance(_shortcut);
        }
        width += kGap / 2 + kIcon + kPadding / 2;
        return {width, height};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &c = Theme::active().colors;
        // The colours follow the parent MenuButton's enabled state, or the face's own state when
        // it has no parent.
        const bool enabled = parentWidget() ? parentWidget()->isEnabled() : isEnabled();
        const QColor text = enabled ? c.onSurface : withOpacity(c.onSurface, 0.38);
        const QColor muted = enabled ? c.onSurfaceVariant : withOpacity(c.onSurface, 0.38);
        QPainterPath shape;
        // Inset by half a point so the 1-point outline lies on whole pixels inside the rect, not
        // half outside it.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        if (_filled)
            painter.fillPath(shape, c.surfaceContainerHighest);
        painter.setPen(QPen(c.outlineVariant, 1));
        painter.drawPath(shape);

        int x = kPadding;
        if (_icon) {
            paintIcon(painter, QRectF(x, (height() - kIcon) / 2.0, kIcon, kIcon), *_icon, muted);
            x += kIcon + kGap;
        }
        const QFontMetrics fm(textFont());
        const QFontMetrics sm(shortcutFont());
        // The arrow box ends 6 from the right edge, which matches the 3 + 18 + 6 that size()
        // reserves after the text.
        const int arrowX = width() - kPadding / 2 - kIcon;
        painter.setPen(text);
        painter.setFont(textFont());
        // Stacked: the name is cut with an ellipsis to the space left of the arrow, and the
        // shortcut goes in the smaller, muted font on the line under it; the two lines are centred
        // together.
        if (_below) {
            const int block = fm.height() + sm.height();
            const int top = (height() - block) / 2;
            painter.drawText(QRect(x, top, arrowX - x, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             fm.elidedText(_text, Qt::ElideRight, arrowX - x));
            painter.setPen(muted);
            painter.setFont(shortcutFont());
            painter.drawText(QRect(x, top + fm.height(), arrowX - x, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             _shortcut);
        } else {
            // Beside: the text gets its full natural width plus one point so rounding does not
            // clip it. Nothing is elided here; size() must already have made room.
            const int textWidth = fm.horizontalAdvance(_text);
            painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, _text);
            x += textWidth + kGap;
            if (!_shortcut.isEmpty()) {
                painter.setPen(muted);
                painter.setFont(shortcutFont());
                painter.drawText(QRect(x, 0, sm.horizontalAdvance(_shortcut) + 1, height()),
                                 Qt::AlignLeft | Qt::AlignVCenter, _shortcut);
            }
        }
        paintIcon(painter, QRectF(arrowX, (height() - kIcon) / 2.0, kIcon, kIcon), Icon::ExpandMore, muted);
    }

private:
    static constexpr int kPadding = 12;
    static constexpr int kIcon = 18;
    static constexpr int kGap = 6;
    static constexpr double kRadius = 8;

    // Weight 500 only for a face built with the shortcut below.
    QFont textFont() const { return metrics::font(12, _bold ? 500 : 400); }
    static QFont shortcutFont() { return metrics::font(10); }

    bool _filled;
    bool _bold;
    bool _below;
    std::optional<Icon> _icon;
    QString _text;
    QString _shortcut;
};

// One item of the target menu: icon, label (cut with an ellipsis) and its shortcut in
// 11 points. The menu itself handles pointer and keys; the row only paints.
class TargetRow : public QWidget
{
public:
    // The row repaints on the menu's hovered and aboutToShow signals so its hover and checked
    // fills follow the menu's active action and the action's check state.
    TargetRow(QMenu *menu, QAction *action, Icon icon, QString label, QString shortcut)
        : _menu(menu), _action(action), _icon(icon), _label(std::move(label)), _shortcut(std::move(shortcut))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        connect(menu, &QMenu::hovered, this, [this] { update(); });
        connect(menu, &QMenu::aboutToShow, this, [this] { update(); });
    }

    QSize sizeHint() const override
    {
        // Example: a label 150 wide and a shortcut 30 wide give 12 + 20 + 12 + 150 + 12 + 30 + 12
        // = 248, raised to 280 by the clamp; each row is 40 high.
        const int natural = kPadding + kIcon + kGap + QFontMetrics(labelFont()).horizontalAdvance(_label) + kGap
                            + QFontMetrics(shortcutFont()).horizontalAdvance(_shortcut) + kPadding;
        return {std::clamp(natural, kMenuMinWidth, kMenuMaxWidth), 40};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &c = Theme::active().colors;
        // The hover fill and the checked fill are separate layers, so a hovered checked row shows
        // both.
        if (_menu->activeAction() == _action)
            painter.fillRect(rect(), withOpacity(c.onSurface, 0.08));
        if (_action->isChecked())
            painter.fillRect(rect(), withOpacity(c.primary, 0.08));
        paintIcon(painter, QRectF(kPadding, (height() - kIcon) / 2.0, kIcon, kIcon), _icon, c.onSurface);
        const QFontMetrics sm(shortcutFont());
        const int shortcutWidth = sm.horizontalAdvance(_shortcut);
        const int labelX = kPadding + kIcon + kGap;
        // The label gets what is left after the icon, both gaps, the shortcut and the paddings,
        // and is elided to that; the shortcut is pinned to the right padding.
        const int labelWidth = width() - labelX - kGap - shortcutWidth - kPadding;
        painter.setPen(c.onSurface);
        painter.setFont(labelFont());
        painter.drawText(QRect(labelX, 0, labelWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(labelFont()).elidedText(_label, Qt::ElideRight, labelWidth));
        painter.setPen(c.onSurfaceVariant);
        painter.setFont(shortcutFont());
        painter.drawText(QRect(width() - kPadding - shortcutWidth, 0, shortcutWidth + 1, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, _shortcut);
    }

private:
    static constexpr int kPadding = 12;
    static constexpr int kIcon = 20;
    static constexpr int kGap = 12;

    static QFont labelFont() { return metrics::font(14); }
    static QFont shortcutFont() { return metrics::font(11); }

    QMenu *_menu;
    QAction *_action;
    Icon _icon;
    QString _label;
    QString _shortcut;
};

// The tone scale's slider as accessibility sees it: a slider named "Tone" whose value reads
// "v: description" (the scale's), with the level as its number.
class ToneSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    // Reports the widget in the Slider role; the scale is kept for the value text.
    ToneSliderAccessible(QSlider *slider, ToneScale *scale)
        : QAccessibleWidget(slider, QAccessible::Slider), _scale(scale)
    {
    }

    // Exposing the value interface lets assistive tools read and set the level as a number.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        // Only the Value text is replaced, with the scale's "level: description" form such as "2:
        // " followed by that level's description; name and other texts come from the widget.
        if (t == QAccessible::Value)
            return _scale->accessibleValue();
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return slider()->value(); }
    // Goes through setValue, so valueChanged fires and, unless the scale is refreshing,
    // levelChosen reaches the session.
    void setCurrentValue(const QVariant &value) override { slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

private:
    QSlider *slider() const { return static_cast<QSlider *>(widget()); }

    ToneScale *_scale;
};

// The slider has no class of its own to the meta-object system: it is known by its parent.
QAccessibleInterface *toneSliderAccessible(const QString &className, QObject *object)
{
    // The factory is asked for objects by class name. The scale's Slider has no meta-object of its
    // own, so it reports QSlider; returning nullptr for anything else leaves other objects to Qt's
    // own interfaces.
    if (className != QLatin1String(QSlider::staticMetaObject.className()) || !object)
        return nullptr;
    auto *slider = qobject_cast<QSlider *>(object);
    auto *scale = slider ? qobject_cast<ToneScale *>(slider->parentWidget()) : nullptr;
    // Only the slider a ToneScale holds as its own gets this interface; any other QSlider, even
    // one inside a scale, keeps the default.
    if (!scale || scale->slider() != slider)
        return nullptr;
    return new ToneSliderAccessible(slider, scale);
}

// x of level `level` (1..count) on a track `width` wide.
double levelX(int level, int count, int width)
{
    // With one level or none, the single level sits mid-track.
    if (count <= 1)
        return width / 2.0;
    // Example for width 220 and three levels: the span is (220 - 24) / 2 = 98, so levels 1, 2 and
    // 3 sit at x 12, 110 and 208.
    return kTrackInset + (level - 1) * double(width - 2 * kTrackInset) / (count - 1);
}

} // namespace

// Descriptions run from casual to formal in the UI language; Korean output gets an extra first
// level, so it has four levels where other outputs have three. The list's length becomes the
// scale's level count.
QStringList toneDescriptions(const QString &outputLanguage, const QString &uiLanguage)
{
    const auto strings = localizationsFor(uiLanguage);
    QStringList levels;
    if (outputLanguage == QLatin1String("ko"))
        levels << strings->toneBanmalDescription();
    levels << strings->toneCasualDescription() << strings->tonePoliteDescription() << strings->toneFormalDescription();
    return levels;
}

// Built once from the look table, in its order.
const std::vector<Target> &pickerTargets()
{
    static const std::vector<Target> targets = [] {
        std::vector<Target> list;
        for (const TargetLook &look : targetLooks())
            list.push_back(look.target);
        return list;
    }();
    return targets;
}

// The shortcut is the SetTarget key at the target's index in picker order, so the third target
// gets hint index 2; a target not in the list gets an empty text.
QString targetShortcut(Target target)
{
    const auto &list = pickerTargets();
    const auto it = std::find(list.begin(), list.end(), target);
    if (it == list.end())
        return {};
    return keyText(hintKeys(KeyAction::SetTarget, int(it - list.begin())));
}

// ---- ToneScale ----

class ToneScale::Slider : public QSlider
{
public:
    // Page and single step of 1 make every key move exactly one level.
    explicit Slider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
    {
        setFixedHeight(24);
        setPageStep(1);
        setSingleStep(1);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ColorScheme &c = Theme::active().colors;
        const QColor active = isEnabled() ? c.primary : withOpacity(c.onSurface, 0.38);
        // setLevels sets the range to 1..count, so this is the number of levels.
        const int count = maximum() - minimum() + 1;
        const double y = height() / 2.0;
        const double left = kTrackInset;
        const double right = width() - kTrackInset;
        // The handle's x; value - minimum + 1 turns the slider value into a 1-based level for
        // levelX.
        const double at = levelX(value() - minimum() + 1, count, width());
        // With the focus the handle stands in a ring, with a gap the track does not cross.
        if (hasFocus()) {
            QPainterPath outside;
            outside.addRect(QRectF(rect()));
            QPainterPath gap;
            gap.addEllipse(QPointF(at, y), kTrackInset, kTrackInset);
            painter.setClipPath(outside.subtracted(gap));
        }
        // A track 3 high: the part up to the value in the primary colour, the rest faint.
        painter.fillRect(QRectF(left, y - 1.5, right - left, 3), withOpacity(active, 0.24));
        // The filled part ends at the handle's centre.
        painter.fillRect(QRectF(left, y - 1.5, at - left, 3), active);
        for (int level = 1; level <= count; ++level) {
            const double x = levelX(level, count, width());
            painter.setPen(Qt::NoPen);
            // Dots at or left of the handle stand on the filled track and take onPrimary; the
            // others are faint.
            painter.setBrush(x <= at ? c.onPrimary : withOpacity(active, 0.54));
            painter.drawEllipse(QPointF(x, y), 1.5, 1.5);
        }
        // Clipping is turned off first, otherwise the handle and ring would fall inside the
        // removed circle.
        painter.setClipping(false);
        painter.setBrush(active);
        painter.drawEllipse(QPointF(at, y), kHandleRadius, kHandleRadius);
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(c.primary, 2));
            painter.drawEllipse(QPointF(at, y), kTrackInset - 1, kTrackInset - 1);
        }
    }

    // Only the left button acts. It takes focus, which shows the ring, and the value jumps to the
    // level nearest the press.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        setFocus(Qt::MouseFocusReason);
        moveTo(event->position().x());
        event->accept();
    }
    // Dragging with the left button held keeps snapping to the nearest level.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (event->buttons() & Qt::LeftButton)
            moveTo(event->position().x());
        event->accept();
    }
    // Accepted with no other effect, since the value already changed on press and move.
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }

private:
    // Example with width 220 and three levels: the span is 98, so x = 70 gives (70 - 12) / 98 ≈
    // 0.59, rounded to 0, which is level 1 + 0 = 1, while x = 70 + 49 = 119 rounds to level 2.
    // Presses past either end are clamped to the first or last level.
    void moveTo(double x)
    {
        const int count = maximum() - minimum() + 1;
        if (count <= 1)
            return;
        const double span = double(width() - 2 * kTrackInset) / (count - 1);
        const int level = int(std::lround((x - kTrackInset) / span)) + 1;
        setValue(std::clamp(level, 1, count) + minimum() - 1);
    }
};

// The level numbers under the slider, each at its level's place; painted (not separate
// widgets), so they stay out of the accessibility tree. Each shows its description as
// tooltip.
class ToneScale::Levels : public QWidget
{
public:
    // Fixed height keeps the numbers' row from growing in the scale's column.
    explicit Levels(ToneScale *scale) : QWidget(scale), _scale(scale) { setFixedHeight(16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const ColorScheme &c = Theme::active().colors;
        const int count = _scale->levelCount();
        for (int level = 1; level <= count; ++level) {
            const bool current = level == _scale->level();
            painter.setFont(metrics::font(11, current ? 600 : 400));
            painter.setPen(current ? c.onSurface : c.onSurfaceVariant);
            const double x = levelX(level, count, width());
            // Each number is centred in a 24-wide box on its level's x, the same x the slider
            // uses; the current level is drawn heavier and darker.
            painter.drawText(QRectF(x - 12, 0, 24, height()), Qt::AlignCenter, QString::number(level));
        }
    }

    bool event(QEvent *event) override
    {
        // A hover within 12 of a level's x shows that level's description. Anywhere else any
        // tooltip is hidden; the event is still returned as handled.
        if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            const int count = _scale->levelCount();
            for (int level = 1; level <= count; ++level) {
                if (std::abs(help->pos().x() - levelX(level, count, width())) <= 12) {
                    QToolTip::showText(help->globalPos(), plainToolTip(_scale->_descriptions.value(level - 1)), this);
                    return true;
                }
            }
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return QWidget::event(event);
    }

private:
    ToneScale *_scale;
};

ToneScale::ToneScale(QWidget *parent) : QWidget(parent)
{
    // A function-local static, so the factory is installed once, on the first construction,
    // however many scales are made.
    static const bool installed = [] {
        QAccessible::installFactory(toneSliderAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    setObjectName(QStringLiteral("tone-scale"));
    setFixedWidth(kToneWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto *ends = new QHBoxLayout;
    ends->setContentsMargins(0, 0, 0, 0);
    _casual = new PlainLabel(QString(), this);
    _formal = new PlainLabel(QString(), this);
    // Both end words use the muted 12-point style.
    for (PlainLabel *label : {_casual, _formal}) {
        label->setTextStyle(12);
        label->setTone(TextTone::Muted);
    }
    _formal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ends->addWidget(_casual);
    ends->addStretch(1);
    ends->addWidget(_formal);
    column->addLayout(ends);
    _slider = new Slider(this);
    _slider->setObjectName(QStringLiteral("tone-slider"));
    column->addWidget(_slider);
    // The ends' words label the slider for a screen reader too.
    _casual->setBuddy(_slider);
    _formal->setBuddy(_slider);
    _levels = new Levels(this);
    column->addWidget(_levels);
    // _refreshing is raised only inside setLevels, so only user moves (mouse, keys, accessibility)
    // reach levelChosen.
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        if (_refreshing)
            return;
        emit levelChosen(value);
    });
}

// The level count is at least 1 even for an empty list, and the level is clamped into it. Example:
// level 4 with three descriptions shows level 3; this clamp is not sent to the session, because
// _refreshing is set.
void ToneScale::setLevels(const QStringList &descriptions, int level, const QString &casual, const QString &formal,
                          const QString &toneName)
{
    _refreshing = true;
    _descriptions = descriptions;
    const int count = std::max(1, int(descriptions.size()));
    _level = std::clamp(level, 1, count);
    _casual->setText(casual);
    _formal->setText(formal);
    _slider->setRange(1, count);
    _slider->setValue(_level);
    // The tooltip is the level's description, then the first SetTone key and "-count", such as a
    // key text followed by "-3" for three levels.
    setPlainToolTip(_slider, descriptions.value(_level - 1) + QLatin1Char('\n') + keyText(hintKeys(KeyAction::SetTone, 1))
                                 + QLatin1Char('-') + QString::number(count));
    // Names are set only when they differ, to avoid needless accessibility change notices.
    if (accessibleName() != toneName)
        setAccessibleName(toneName);
    if (_slider->accessibleName() != toneName)
        _slider->setAccessibleName(toneName);
    _refreshing = false;
    // Explicit repaints: new descriptions or a new range can change the drawing even when the
    // value stays the same.
    _slider->update();
    _levels->update();
    // The value's text also changes with the language and the level count, not only with
    // the level the slider announces itself.
    const QString value = accessibleValue();
    // Announced only when the text changes; the event carries the level as its number.
    if (value != _announcedValue) {
        _announcedValue = value;
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent change(_slider, _level);
            QAccessible::updateAccessibility(&change);
        }
    }
}

// Returned as a QAbstractSlider; the accessibility factory compares it with the slider it is asked
// about.
QAbstractSlider *ToneScale::slider() const { return _slider; }

QString ToneScale::accessibleValue() const
{
    // The description is empty when the level has none, since QList::value gives a default string
    // out of range.
    return QString::number(_level) + QStringLiteral(": ") + _descriptions.value(_level - 1);
}

// ---- WritingControls ----

WritingControls::WritingControls(Session &session, QWidget *parent) : QWidget(parent), _session(session)
{
    setObjectName(QStringLiteral("writing-controls"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    _outputLabel = new PlainLabel(QString(), this);
    _outputLabel->setObjectName(QStringLiteral("output-language-label"));
    _outputLabel->setTextStyle(12);
    _outputLabel->setTone(TextTone::Muted);
    column->addWidget(_outputLabel);

    auto *chips = new QWidget(this);
    chips->setObjectName(QStringLiteral("output-languages"));
    _chipRow = new FlowLayout(chips, 8, 6);
    _add = new MenuButton(chips);
    _add->setObjectName(QStringLiteral("add-language"));
    _add->setIconFace(Icon::Add, 32, 20);
    // The chosen item's data is the language code given in refreshChips.
    connect(_add, &MenuButton::chosen, this, [this](const QVariant &code) { _session.addLanguage(code.toString()); });
    // Added before any chip. refreshChips puts chips at indices 0..n-1, so the add button ends up
    // after them.
    _chipRow->addWidget(_add);
    column->addWidget(chips);
    // The label names the row of chips, a group to a screen reader.
    _outputLabel->setBuddy(chips);
    column->addSpacing(6);

    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("writing-choices"));
    // Tone, target block and task flow in this order, aligned at the bottom.
    auto *choices = new FlowLayout(row, 20, 10, Qt::AlignLeft | Qt::AlignBottom);
    _tone = new ToneScale(row);
    connect(_tone, &ToneScale::levelChosen, this, [this](int level) { _session.setTone(level); });
    choices->addWidget(_tone);

    auto *targetBlock = new QWidget(row);
    targetBlock->setObjectName(QStringLiteral("target-block"));
    auto *targetColumn = new QVBoxLayout(targetBlock);
    targetColumn->setContentsMargins(0, 0, 0, 0);
    targetColumn->setSpacing(4);
    _targetLabel = new PlainLabel(QString(), targetBlock);
    _targetLabel->setTextStyle(12);
    _targetLabel->setTone(TextTone::Muted);
    targetColumn->addWidget(_targetLabel);
    _target = new MenuButton(targetBlock);
    _target->setObjectName(QStringLiteral("target-picker"));
    // Filled face with the shortcut beside the label; the folding below may move it under the
    // label.
    _target->setFace(new MenuFace(true, false));
    // Same bounds that TargetRow clamps its width to, so the rows fill the menu.
    _target->itemMenu()->setMinimumWidth(kMenuMinWidth);
    _target->itemMenu()->setMaximumWidth(kMenuMaxWidth);
    // Item data is the target's wire name, turned back into a Target here.
    connect(_target, &MenuButton::chosen, this,
            [this](const QVariant &wire) { _session.setTarget(targetFromWire(wire.toString())); });
    targetColumn->addWidget(_target, 0, Qt::AlignLeft);
    _targetLabel->setBuddy(_target);
    choices->addWidget(targetBlock);

    _task = new MenuButton(row);
    _task->setObjectName(QStringLiteral("writing-task"));
    // Outlined face with a bold name and the shortcut always below.
    _task->setFace(new MenuFace(false, true));
    _rewrite = _task->addItem(QString(), QStringLiteral("rewrite"));
    _rewrite->setObjectName(QStringLiteral("writing-task-rewrite"));
    _compose = _task->addItem(QString(), QStringLiteral("compose"));
    _compose->setObjectName(QStringLiteral("writing-task-compose"));
    for (QAction *action : {_rewrite, _compose})
        action->setCheckable(true);
    connect(_task, &MenuButton::chosen, this, [this](const QVariant &task) {
        _session.setTask(task.toString() == QLatin1String("compose") ? WritingTask::compose : WritingTask::rewrite);
        // The menu checked what was chosen; the session decides.
        refreshTask();
    });
    choices->addWidget(_task);
    column->addWidget(row);
    // In a long language the context's shortcut goes under its name before the task leaves the row.
    auto *targetFace = static_cast<MenuFace *>(_target->face());
    // The row's need counts the target block with its face measured on one line: the button's hint
    // minus the face's current hint plus oneLineWidth. The result does not depend on whether the
    // face is folded now, so folding cannot feed back into the decision.
    choices->setFolding(
        [this, targetFace, choices] {
            const int target = std::max(_targetLabel->sizeHint().width(),
                                        _target->sizeHint().width() - targetFace->sizeHint().width()
                                            + targetFace->oneLineWidth());
            // Takes the larger of hint and minimum width, since the tone scale has a fixed width.
            const auto width = [](const QWidget *w) { return std::max(w->sizeHint().width(), w->minimumWidth()); };
            return width(_tone) + target + width(_task) + 2 * choices->spacing();
        },
        [this, targetFace, targetBlock](bool fold) {
            targetFace->setShortcutBelow(fold);
            // The layouts above keep the last size hints until told.
            _target->updateGeometry();
            targetBlock->updateGeometry();
        });

    // Select is handed the session's changed signal, a reader of composing and editingGuidance,
    // and refreshTask, the method that sets the task picker's enabled state from those two.
    _taskSelect = new Select(
        &_session, &Session::changed, [this] { return QVariantList{_session.composing, _session.editingGuidance}; },
        [this] { refreshTask(); }, this);
    // Fills every text, chip, menu and state from the session at construction.
    refresh();
}

// Null when no chip exists for the code.
FilterChip *WritingControls::chip(const QString &code) const
{
    const auto it = _chips.find(code);
    return it == _chips.end() ? nullptr : it->second;
}

void WritingControls::refresh()
{
    const auto strings = _session.strings();
    _outputLabel->setText(strings->outputLanguage());
    // Set only on change, as with the tone names, so a screen reader is not told of an unchanged
    // group name.
    if (QWidget *chips = _add->parentWidget(); chips->accessibleName() != strings->outputLanguage())
        chips->setAccessibleName(strings->outputLanguage());
    refreshChips();
    // The descriptions depend on the output language (Korean adds a level) and on the UI language,
    // so this runs on every refresh.
    _tone->setLevels(toneDescriptions(_session.outputLanguage.code, _session.uiLanguage), _session.tone,
                     strings->toneCasual(), strings->toneFormal(), strings->tone());
    _targetLabel->setText(strings->writingContext());
    refreshTarget();
    refreshTask();
}

void WritingControls::refreshChips()
{
    const auto strings = _session.strings();
    const QStringList &codes = _session.outputLanguages;
    // Chips whose language left the list go; the others are kept and put in list order.
    for (auto it = _chips.begin(); it != _chips.end();) {
        if (codes.contains(it->first)) {
            ++it;
            continue;
        }
        FilterChip *gone = it->second;
        _chipRow->removeWidget(gone);
        gone->hide();
        gone->deleteLater(); // it may be the sender of the click that removed it
        it = _chips.erase(it);
    }
    // Creates missing chips, then sets each one's label, shortcut and check state and puts it at
    // its list index. Example: the list [en, ko, ja] gets shortcut texts ending in 1, 2 and 3, and
    // only ja is moved when it sat at index 1.
    for (int i = 0; i < codes.size(); ++i) {
        const QString &code = codes.at(i);
        FilterChip *chip = this->chip(code);
        if (!chip) {
            chip = new FilterChip(QString(), _add->parentWidget());
            chip->setObjectName(QStringLiteral("language-") + code);
            chip->setTextStyle(14, 9);
            // The English chip has its secondary (remove) action disabled.
            chip->setSecondaryEnabled(code != QLatin1String("en"));
            // One output language is chosen: the chips read as radio buttons.
            markExclusiveChoice(chip);
            // The code is captured by value, so each chip keeps its own language even after
            // reordering.
            connect(chip, &FilterChip::clicked, this, [this, code] { _session.setLanguage(code); });
            connect(chip, &FilterChip::secondaryClicked, this, [this, code] { _session.removeLanguage(code); });
            _chips.emplace(code, chip);
        }
        chip->setLabel(outputLanguageFor(code).nativeName);
        // Past the ninth chip no digit key reaches it, but it still shows its place.
        chip->setShortcutText(modifierText(hintKeys(KeyAction::SetLanguage).keyboardModifiers())
                              + QString::number(i + 1));
        chip->setChecked(code == _session.outputLanguage.code);
        // Moves the chip only when it is out of place, to spare a relayout.
        if (_chipRow->indexOf(chip) != i) {
            _chipRow->removeWidget(chip);
            _chipRow->insertWidget(i, chip);
        }
        chip->show();
    }
    // Accessibility reads the children in their order: the add menu after the chips, as
    // they are shown.
    if (_add->parentWidget()->children().constLast() != _add)
        _add->raise();

    // The add menu lists, in the catalogue's order, every language without a chip.
    setPlainToolTip(_add, strings->addOutputLanguage());
    // Every catalogue language without a chip, in the catalogue's order.
    QStringList offered;
    for (const OutputLanguage &language : outputLanguages())
        if (!codes.contains(language.code))
            offered << language.code;
    // Rebuilt only when the offered list differs from the one stored on the button, or when the
    // menu's emptiness disagrees with it, so an unchanged menu is left as it is.
    if (offered != _add->property("offered").toStringList() || _add->itemMenu()->isEmpty() != offered.isEmpty()) {
        _add->clearItems();
        for (const QString &code : offered)
            _add->addItem(outputLanguageFor(code).nativeName, code)->setObjectName(QStringLiteral("add-") + code);
        _add->setProperty("offered", offered);
    }
    // Disabled once every catalogue language has a chip.
    _add->setEnabled(!offered.isEmpty());
}

void WritingControls::refreshTarget()
{
    const auto strings = _session.strings();
    const Target current = _session.target;
    // The face shows the current target's icon, label and SetTarget shortcut.
    static_cast<MenuFace *>(_target->face())->set(targetIcon(current), targetLabel(current, *strings),
                                                   targetShortcut(current));
    // The label's width changed, so the button's size hint must be re-read.
    _target->updateGeometry();
    // Speaking gets its own description as tooltip; every other target shows the context's name.
    setPlainToolTip(_target, current == Target::speaking ? strings->targetSpeakingDescription()
                                                         : strings->writingContext());
    // The face is drawn: the target it shows is told as the description.
    _target->setAccessibleDescription(targetLabel(current, *strings));
    QMenu *menu = _target->itemMenu();
    // Rebuilt only for new texts, so that an open menu is left alone.
    if (_target->property("language").toString() == _session.uiLanguage && !menu->isEmpty()) {
        // Same UI language and a built menu: only the check marks move to the current target.
        for (QAction *action : menu->actions())
            action->setChecked(action->data().toString() == wireName(current));
        return;
    }
    // Remembers which UI language the items were built in, for the check above.
    _target->setProperty("language", _session.uiLanguage);
    menu->clear();
    for (Target target : pickerTargets()) {
        // Each item is a QWidgetAction whose row does the painting; the action also carries the
        // wire name as data, a text and a check state, which the row reads.
        auto *action = new QWidgetAction(menu);
        action->setData(wireName(target));
        action->setObjectName(QStringLiteral("target-") + wireName(target));
        action->setText(targetLabel(target, *strings));
        action->setCheckable(true);
        action->setChecked(target == current);
        action->setDefaultWidget(new TargetRow(menu, action, targetIcon(target), targetLabel(target, *strings),
                                               targetShortcut(target)));
        menu->addAction(action);
    }
}

// The shortcut text the target face shows now.
QString WritingControls::targetFaceShortcut() const { return static_cast<MenuFace *>(_target->face())->shortcut(); }

// The shortcut text the task face shows now.
QString WritingControls::taskFaceShortcut() const { return static_cast<MenuFace *>(_task->face())->shortcut(); }

void WritingControls::refreshTask()
{
    const auto strings = _session.strings();
    const WritingTask task = _session.task;
    // No icon on the task face; its shortcut is the SwitchTask key.
    static_cast<MenuFace *>(_task->face())->set(std::nullopt, taskName(task, *strings),
                                                    keyText(hintKeys(KeyAction::SwitchTask)));
    _task->updateGeometry();
    setPlainToolTip(_task, taskName(task, *strings));
    _rewrite->setText(strings->rewriteMyText());
    _compose->setText(strings->composeMessage());
    // Exactly one task item is checked, the session's, whatever the menu checked on its own.
    _rewrite->setChecked(task == WritingTask::rewrite);
    _compose->setChecked(task == WritingTask::compose);
    // The picker is disabled while the session is composing or editing guidance.
    _task->setEnabled(!_session.composing && !_session.editingGuidance);
    // Repaint, since MenuFace takes its colours from this button's enabled state.
    _task->update();
}

} // namespace inkfold
