/*
 * Builds the two overlay surfaces and what a screen reader meets in them. OverlayDialog stacks a
 * hidden title, a scroll area for the content and a row of actions with a busy spinner before the
 * buttons, on a rounded card; done() first asks the enclosing OverlayHost to close it and emits
 * finished only when there is no host or close returns false. OverlayPage is a page with a back
 * bar whose button, and Escape, emit backRequested and then ask the host to close it. Each of them
 * registers, once per process, an accessibility factory that presents both as modal dialogs named
 * by their title.
 */
#include "app/ui/widgets/OverlayDialog.h"

#include "app/ui/Metrics.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/IconButton.h"
#include "app/ui/widgets/OverlayHost.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/PressKeys.h"
#include "app/ui/widgets/Spinner.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace inkfold {

namespace {

// Padding of 24 around the card's contents; the card's corners are rounded at 28.
constexpr int kPadding = 24;
constexpr double kRadius = 28;

// A scroll area whose natural height is its content's, not Qt's capped guess.
class ContentScroll : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    // The width the content is laid out at, set by setContent; the content's height is asked at
    // this width.
    int contentWidth = 280;

    QSize sizeHint() const override
    {
        QWidget *w = widget();
        if (!w)
            return {contentWidth, 0};
        // Content with height-for-width gets its real wrapped height at contentWidth instead of
        // its sizeHint's.
        const int h = w->hasHeightForWidth() ? w->heightForWidth(contentWidth) : w->sizeHint().height();
        // A bar that is always shown takes room beside the content, so its width is added (280
        // plus the bar); a bar shown only as needed is not counted.
        const int bar = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ? verticalScrollBar()->sizeHint().width() : 0;
        return {contentWidth + bar, h};
    }
    // A minimum height of 0 lets the dialog shrink and scroll its content instead.
    QSize minimumSizeHint() const override { return {contentWidth, 0}; }
};

// A dialog or page as a screen reader meets it: a modal dialog named by its title (or by
// the name its owner gave it, where the title is a picture), as the desktop's dialogs are.
class DialogAccessible : public QAccessibleWidget
{
public:
    explicit DialogAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Dialog) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.modal = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        // The name comes from the accessible name the owner set, then from the dialog's or page's
        // title, or is empty.
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        if (auto *dialog = qobject_cast<const OverlayDialog *>(widget()))
            return dialog->title();
        if (auto *page = qobject_cast<const OverlayPage *>(widget()))
            return page->title();
        return {};
    }
};

// Qt asks along the class chain, so the dialogs and pages built on these two are met here.
QAccessibleInterface *dialogAccessible(const QString &className, QObject *object)
{
    // Any other class name returns null, leaving the object to Qt's other interfaces.
    if (className != QLatin1String(OverlayDialog::staticMetaObject.className())
        && className != QLatin1String(OverlayPage::staticMetaObject.className()))
        return nullptr;
    auto *widget = qobject_cast<QWidget *>(object);
    return widget ? new DialogAccessible(widget) : nullptr;
}

void installDialogAccessibility()
{
    // The static runs the lambda once, so the factory is installed once however many dialogs and
    // pages are made.
    static const bool installed = [] {
        QAccessible::installFactory(dialogAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

OverlayDialog::OverlayDialog(QWidget *parent) : QFrame(parent)
{
    installDialogAccessibility();
    setObjectName(QStringLiteral("dialog"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    _layout->setSpacing(16);
    _title = new PlainLabel(QString(), this);
    _title->setObjectName(QStringLiteral("dialog-title"));
    _title->setTextStyle(24);
    _title->setWordWrap(true);
    _title->hide();
    _layout->addWidget(_title);
    auto *scroll = new ContentScroll(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // the first field of the content takes the focus
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport does not fill, so the card's colour shows behind the content.
    scroll->viewport()->setAutoFillBackground(false);
    _scroll = scroll;
    _layout->addWidget(_scroll, 1);
    _actions = new QHBoxLayout;
    _actions->setSpacing(8);
    // The leading stretch pushes the spinner and the buttons added after it to the right.
    _actions->addStretch(1);
    _spinner = new Spinner(20, 2.5, this);
    _spinner->setObjectName(QStringLiteral("dialog-busy"));
    _spinner->hide();
    _actions->addWidget(_spinner, 0, Qt::AlignVCenter);
    _layout->addLayout(_actions);
}

void OverlayDialog::setBusy(bool busy)
{
    _busy = busy;
    _spinner->setVisible(busy);
}

void OverlayDialog::setTitle(const QString &title)
{
    _title->setText(title);
    // The label shows only with text and no title widget; its text is still kept for title() and
    // the accessible name.
    _title->setVisible(!title.isEmpty() && !_titleWidget);
}

QString OverlayDialog::title() const { return _title->text(); }

void OverlayDialog::setTitleWidget(QWidget *title)
{
    delete _titleWidget;
    _titleWidget = title;
    _title->hide();
    // Index 1 puts the title widget after the hidden label and above the scroll area; null removes
    // the previous widget and leaves the label hidden.
    if (title)
        _layout->insertWidget(1, title);
}

void OverlayDialog::setContent(QWidget *content, int width, bool alwaysShowScrollBar)
{
    _contentWidth = width;
    // _scroll is always the ContentScroll made in the constructor.
    static_cast<ContentScroll *>(_scroll)->contentWidth = width;
    _scroll->setVerticalScrollBarPolicy(alwaysShowScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    // The previous content is deleted; on the first call takeWidget returns null and nothing is
    // deleted.
    delete _scroll->takeWidget();
    _scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on; the card shows through
    updateGeometry();
}

QWidget *OverlayDialog::contentWidget() const { return _scroll->widget(); }

Button *OverlayDialog::addAction(Button::Variant variant, const QString &text)
{
    auto *button = new Button(variant, text, this);
    _actions->addWidget(button);
    return button;
}

void OverlayDialog::done(const QVariant &result)
{
    // When the host closes the dialog, finished is not emitted here.
    if (OverlayHost *host = OverlayHost::of(this); host && host->close(this, result))
        return;
    emit finished(result);
}

QSize OverlayDialog::sizeHint() const
{
    const QSize natural = _layout->sizeHint();
    // The card is at least as wide as the content plus padding on both sides: 280 + 2 × 24 = 328.
    return {std::max(natural.width(), _scroll->sizeHint().width() + 2 * kPadding), natural.height()};
}

void OverlayDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(shape, Theme::active().colors.surfaceContainerHigh);
}

void OverlayDialog::keyPressEvent(QKeyEvent *event)
{
    // A press key clicks the default button only when it is enabled and visible; otherwise the key
    // goes on to QFrame.
    if (isPressKey(event) && _defaultButton && _defaultButton->isEnabled() && _defaultButton->isVisible()) {
        event->accept();
        if (!event->isAutoRepeat())
            _defaultButton->click();
        return;
    }
    QFrame::keyPressEvent(event);
}

OverlayPage::OverlayPage(const QString &title, QWidget *parent) : QWidget(parent)
{
    installDialogAccessibility();
    setObjectName(QStringLiteral("page"));
    // The page fills with the window colour, so it covers whatever lies beneath it.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 16, 8);
    bar->setSpacing(8);
    auto *back = new IconButton(Icon::ArrowBack, 40, 24, this);
    back->setObjectName(QStringLiteral("page-back"));
    _back = back;
    // backRequested is emitted before the host is asked to close the page.
    connect(back, &QAbstractButton::clicked, this, [this] {
        emit backRequested();
        if (OverlayHost *host = OverlayHost::of(this))
            host->close(this);
    });
    bar->addWidget(back);
    _title = new PlainLabel(title, this);
    _title->setObjectName(QStringLiteral("page-title"));
    _title->setTextStyle(22);
    bar->addWidget(_title, 1);
    column->addLayout(bar);
}

void OverlayPage::setTitle(const QString &title) { _title->setText(title); }

QString OverlayPage::title() const { return _title->text(); }

void OverlayPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Escape clicks the back button, so it takes the same path as a click; auto-repeat is
        // ignored.
        if (!event->isAutoRepeat())
            _back->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OverlayPage::setBackLabel(const QString &label) { setPlainToolTip(_back, label); }

void OverlayPage::setBody(QWidget *body)
{
    delete _body;
    _body = body;
    // The previous body is deleted; the new one goes below the bar and takes all the spare height.
    if (body)
        static_cast<QVBoxLayout *>(layout())->addWidget(body, 1);
}

} // namespace inkfold
