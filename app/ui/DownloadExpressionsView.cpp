/*
 * Implements the rotating expression widget. A QTimer calls advance() every interval. advance()
 * and setPlatformLocale() each read the old text before changing the key and pass it to
 * keyChanged(). keyChanged() either keeps that text in _previous and starts a cross-fade, or drops
 * it. paintEvent draws _previous at falling opacity beneath the current text at rising opacity.
 * heightForWidth sizes for the taller of the two, so neither is clipped while they overlap.
 */
#include "app/ui/DownloadExpressionsView.h"

#include "app/ui/DownloadExpressions.h"
#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/Motion.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace inkfold {

namespace {

constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;
// Room for boundingRect to lay out any number of lines.
constexpr int kUnbounded = 1 << 20;

} // namespace

DownloadExpressionsView::DownloadExpressionsView(QString platformLocale, Options options, QWidget *parent)
    : QWidget(parent), _platformLocale(std::move(platformLocale)), _options(options)
{
    setFont(metrics::font(12));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAccessibleName(text());

    _fade.setStartValue(0.0);
    _fade.setEndValue(1.0);
    // The animation runs from 0 to 1 over this duration, and paintEvent uses that value as the new
    // text's opacity.
    _fade.setDuration(int(_options.fade.count()));
    connect(&_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Once the fade ends, the old text no longer counts toward heightForWidth, so the height may
    // shrink back to the current text alone.
    connect(&_fade, &QVariantAnimation::finished, this, [this] {
        _previous.clear();
        updateGeometry();
        update();
    });

    _timer.setInterval(_options.interval);
    connect(&_timer, &QTimer::timeout, this, &DownloadExpressionsView::advance);
    _timer.start();
}

QString DownloadExpressionsView::language() const { return expressionLanguage(_platformLocale); }

QString DownloadExpressionsView::text() const { return downloadExpressionText(_index, language()); }

void DownloadExpressionsView::setPlatformLocale(const QString &platformLocale)
{
    if (platformLocale == _platformLocale)
        return;
    // This must be read before the locale changes, because text() derives its language from
    // _platformLocale.
    const QString before = text();
    _platformLocale = platformLocale;
    keyChanged(before);
}

void DownloadExpressionsView::advance()
{
    const QString before = text();
    // Wraps after the last entry: with 40 entries, index 39 becomes 0.
    _index = (_index + 1) % downloadExpressionCount();
    keyChanged(before);
    emit indexChanged(_index);
}

void DownloadExpressionsView::keyChanged(const QString &before)
{
    setAccessibleName(text());
    // An empty reducedMotion function counts as not reduced. The function is asked again at each
    // change, so a new desktop setting applies from the next change on.
    const bool reduced = _options.reducedMotion && _options.reducedMotion();
    const bool animate = !reduced && !motion::frozen() && _options.fade.count() > 0;
    // Stopping first discards a fade in progress, so a quick second change fades from the text
    // shown just before it.
    _fade.stop();
    if (animate) {
        _previous = before;
        _fade.start();
    } else {
        _previous.clear();
    }
    updateGeometry();
    update();
}

void DownloadExpressionsView::restart()
{
    _fade.stop();
    _previous.clear();
    // indexChanged is emitted only when the index really moves, so restarting while at entry 0
    // emits nothing.
    const bool moved = _index != 0;
    _index = 0;
    setAccessibleName(text());
    // Starting an active QTimer restarts it, so a full interval passes before the next entry.
    _timer.start();
    updateGeometry();
    update();
    if (moved)
        emit indexChanged(_index);
}

void DownloadExpressionsView::stop()
{
    _timer.stop();
    _fade.stop();
    _previous.clear();
    updateGeometry();
    update();
}

int DownloadExpressionsView::textHeight(const QString &text, int width) const
{
    if (text.isEmpty())
        return 0;
    // The width is at least 1, so a zero-width query still wraps. The huge height leaves room for
    // any number of lines.
    return QFontMetrics(font()).boundingRect(QRect(0, 0, std::max(width, 1), kUnbounded), kTextFlags, text).height();
}

int DownloadExpressionsView::heightForWidth(int width) const
{
    // Both texts of a fade sit centred in the taller one's height.
    return std::max(textHeight(text(), width), textHeight(_previous, width));
}

QSize DownloadExpressionsView::sizeHint() const
{
    const int width = std::min(QFontMetrics(font()).horizontalAdvance(text()), 560);
    return {width, heightForWidth(width)};
}

// Zero width and one line of height let layouts narrow the widget and rely on heightForWidth.
QSize DownloadExpressionsView::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

void DownloadExpressionsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Theme::active().colors.onSurface);
    // Drawn as plain text: nothing in an entry is read as markup.
    const double t = fading() ? _fade.currentValue().toDouble() : 1.0;
    if (!_previous.isEmpty() && t < 1.0) {
        painter.setOpacity(1.0 - t);
        painter.drawText(rect(), kTextFlags, _previous);
    }
    painter.setOpacity(t);
    painter.drawText(rect(), kTextFlags, text());
}

void DownloadExpressionsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new font changes wrapped heights and the size hint, so layouts must query them again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace inkfold
