#include "app/ui/widgets/OverlayHost.h"

#include "app/ui/Theme.h"
#include "app/ui/widgets/Announcement.h"
#include "app/ui/widgets/OverlayDialog.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/ReadingOrder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace inkfold {

namespace {

constexpr int kHorizontalInset = 40;
constexpr int kVerticalInset = 24;

// The cover of a dialog: a scrim over the whole host that swallows the pointer, closes
// the dialog on a tap outside it or on Escape (unless busy) and centres the card.
class Scrim : public QWidget
{
public:
    Scrim(OverlayHost *host, OverlayDialog *dialog) : QWidget(host), _host(host), _dialog(dialog)
    {
        setObjectName(QStringLiteral("dialog-scrim"));
        // It holds the focus only while its dialog has nothing to take it; Tab passes it by.
        setFocusPolicy(Qt::ClickFocus);
        dialog->setParent(this);
    }

    void layoutCard()
    {
        const QSize limit(std::max(0, width() - 2 * kHorizontalInset), std::max(0, height() - 2 * kVerticalInset));
        const QSize size = _dialog->sizeHint().boundedTo(limit);
        _dialog->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(Qt::black, 0.54));
    }
    void resizeEvent(QResizeEvent *) override { layoutCard(); }
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (event->button() == Qt::LeftButton && !_dialog->geometry().contains(event->position().toPoint()))
            _host->dismissTop();
    }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            _host->dismissTop();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            layoutCard();
        return QWidget::event(event);
    }

private:
    OverlayHost *_host;
    OverlayDialog *_dialog;
};

bool isInside(const QWidget *widget, const QWidget *ancestor)
{
    return widget && ancestor && (widget == ancestor || ancestor->isAncestorOf(widget));
}

} // namespace

OverlayHost::OverlayHost(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlay-host"));
    connect(qApp, &QApplication::focusChanged, this, &OverlayHost::onFocusChanged);
}

OverlayHost::~OverlayHost()
{
    // The children go after this body; a focused one moves the focus as it goes, and that
    // must not reach a host that is no longer one.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Awaiters learn that nothing more will come.
    for (Layer &layer : _layers) {
        layer.dialogResult.complete(QVariant());
        layer.pageClosed.complete();
    }
    for (Message &message : _messages)
        message.shown.complete();
}

void OverlayHost::setContent(QWidget *content)
{
    delete _content;
    _content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(rect());
        content->lower();
        content->show();
    }
}

Completion<QVariant> OverlayHost::showDialog(OverlayDialog *dialog)
{
    Layer layer;
    layer.isDialog = true;
    layer.item = dialog;
    layer.cover = new Scrim(this, dialog);
    Completion<QVariant> result = layer.dialogResult;
    push(std::move(layer));
    return result;
}

Completion<> OverlayHost::showPage(QWidget *page)
{
    page->setParent(this);
    page->setAutoFillBackground(true); // a page covers what is below it
    Layer layer;
    layer.item = page;
    layer.cover = page;
    Completion<> closed = layer.pageClosed;
    push(std::move(layer));
    return closed;
}

void OverlayHost::push(Layer layer)
{
    QWidget *focus = QApplication::focusWidget();
    layer.focusBefore = isInside(focus, this) ? focus : nullptr;
    QWidget *cover = layer.cover;
    cover->setGeometry(rect());
    cover->show();
    cover->raise();
    _layers.push_back(std::move(layer));
    if (_bar)
        _bar->raise();
    focusInto(cover);
}

void OverlayHost::focusInto(QWidget *cover)
{
    // The dialog's own choice, else the first Tab stop of the cover in reading order, else
    // the cover itself (which keys then reach without making it a Tab stop).
    QWidget *target = nullptr;
    if (auto *dialog = cover->findChild<OverlayDialog *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (QWidget *chosen = dialog->initialFocus(); chosen && isTabStop(chosen, cover))
            target = chosen;
    }
    if (!target) {
        const QList<QWidget *> stops = tabStops(cover);
        target = stops.isEmpty() ? cover : stops.first();
    }
    if (target->focusPolicy() == Qt::NoFocus)
        target->setFocusPolicy(Qt::ClickFocus);
    target->setFocus(Qt::OtherFocusReason);
}

bool OverlayHost::focusNextPrevChild(bool next)
{
    QWidget *scope = _layers.empty() ? _content : _layers.back().cover.data();
    if (!scope)
        return QWidget::focusNextPrevChild(next);
    // A layer without stops keeps the focus: Tab must not leave it for what lies below.
    return moveFocusInReadingOrder(scope, next) || !_layers.empty();
}

void OverlayHost::onFocusChanged(QWidget *, QWidget *now)
{
    if (_layers.empty() || !isInside(now, this))
        return;
    QWidget *cover = _layers.back().cover;
    if (!cover || isInside(now, cover) || isInside(now, _bar))
        return;
    // Something below the top layer took the focus (Tab, or a screen's own call): back up.
    focusInto(cover);
}

bool OverlayHost::close(QWidget *dialogOrPage, const QVariant &result)
{
    auto found = std::find_if(_layers.begin(), _layers.end(), [&](const Layer &l) { return l.item == dialogOrPage; });
    if (found == _layers.end())
        return false;
    Layer layer = std::move(*found);
    const bool wasTop = std::next(found) == _layers.end();
    _layers.erase(found);
    if (layer.cover) {
        layer.cover->hide();
        layer.cover->deleteLater();
    }
    if (wasTop) {
        QWidget *back = layer.focusBefore;
        QWidget *cover = _layers.empty() ? _content : _layers.back().cover.data();
        // What had the focus may have gone, or been hidden or disabled meanwhile.
        if (back && isInside(back, cover ? cover : this) && isTabStop(back, window()))
            back->setFocus(Qt::OtherFocusReason);
        else if (cover && !_layers.empty())
            focusInto(cover);
        else if (_homeFocus && _homeFocus->isEnabled() && _homeFocus->isVisibleTo(this))
            _homeFocus->setFocus(Qt::OtherFocusReason);
    }
    if (layer.isDialog) {
        if (auto *dialog = qobject_cast<OverlayDialog *>(layer.item.data()))
            emit dialog->finished(result);
        layer.dialogResult.complete(result);
    } else {
        layer.pageClosed.complete();
    }
    return true;
}

bool OverlayHost::dismissTop()
{
    if (_layers.empty())
        return false;
    Layer &top = _layers.back();
    if (top.isDialog) {
        auto *dialog = qobject_cast<OverlayDialog *>(top.item.data());
        if (dialog && dialog->busy())
            return false;
    }
    return close(top.item);
}

QWidget *OverlayHost::top() const { return _layers.empty() ? nullptr : _layers.back().item.data(); }

QWidget *OverlayHost::messageBar() const { return _bar; }

OverlayHost *OverlayHost::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *host = qobject_cast<OverlayHost *>(w))
            return host;
    }
    return nullptr;
}

Completion<> OverlayHost::showMessage(const QString &text)
{
    Message message{text, Completion<>()};
    Completion<> shown = message.shown;
    _messages.push_back(std::move(message));
    if (!_bar)
        showNextMessage();
    return shown;
}

void OverlayHost::showNextMessage()
{
    if (_messages.empty())
        return;
    const QString text = _messages.front().text;
    // A screen reader says the message as it shows (the desktop's notifications).
    auto *bar = new NotificationWidget(this);
    bar->setObjectName(QStringLiteral("message-bar"));
    bar->setAccessibleName(text);
    bar->setAttribute(Qt::WA_StyledBackground);
    const ColorScheme &c = Theme::active().colors;
    QPalette p = bar->palette();
    p.setColor(QPalette::Window, c.inverseSurface());
    bar->setPalette(p);
    bar->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 14, 16, 14);
    _barText = new PlainLabel(text, bar);
    _barText->setObjectName(QStringLiteral("message-text"));
    _barText->setWordWrap(true);
    _barText->setTone(TextTone::Inverse);
    row->addWidget(_barText);
    _bar = bar;
    placeMessage();
    bar->show();
    bar->raise();
    const int serial = ++_messageSerial;
    QTimer::singleShot(_messageDuration, this, [this, serial] {
        if (serial != _messageSerial || _messages.empty())
            return;
        Message done = std::move(_messages.front());
        _messages.pop_front();
        // Deleted, not hidden first: a notification hidden would be said again.
        if (_bar)
            _bar->deleteLater();
        _bar = nullptr;
        _barText = nullptr;
        done.shown.complete();
        showNextMessage();
    });
}

void OverlayHost::placeMessage()
{
    if (!_bar)
        return;
    const int width = std::min(600, std::max(0, this->width() - 24));
    const int height = _bar->layout()->hasHeightForWidth() ? _bar->layout()->totalHeightForWidth(width)
                                                             : _bar->sizeHint().height();
    _bar->setGeometry((this->width() - width) / 2, this->height() - height - 12, width, height);
}

void OverlayHost::layoutLayers()
{
    if (_content)
        _content->setGeometry(rect());
    for (Layer &layer : _layers) {
        if (layer.cover)
            layer.cover->setGeometry(rect());
    }
    placeMessage();
}

void OverlayHost::resizeEvent(QResizeEvent *) { layoutLayers(); }

} // namespace inkfold
