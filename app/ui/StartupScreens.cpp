/*
 * Builds the start-up pages and swaps them into the host's layout through place(), which hides the
 * previous page, deletes it later and creates a zero-margin column when the host has none. The
 * loading and failure pages take the given locale. The setup page sits in a root that applies the
 * desktop-derived theme now and again, with a fade, on each appearance change. The writing page is
 * an InkfoldApp whose settings factory makes a SettingsDialog only when servers are given.
 * afterWritingPainted() defers work through a self-deleting AfterFirstPaint filter, or runs it at
 * once when the writing page is not the current page.
 */
#include "app/ui/StartupScreens.h"

#include "app/session/Session.h"
#include "app/ui/RootLocale.h"
#include "app/ui/SettingsDialog.h"
#include "app/ui/SystemAppearance.h"
#include "app/ui/Theme.h"
#include "app/ui/ThemeFade.h"
#include "app/ui/widgets/PlainText.h"
#include "app/ui/widgets/Spinner.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <utility>
#include <QVBoxLayout>

#include <algorithm>

namespace inkfold {

namespace {

constexpr int kFailurePadding = 32;

Q_LOGGING_CATEGORY(lcStartup, "inkfold.startup", QtWarningMsg)

// Runs work once, on the turn after the first paint of `page` or of a widget on it (its
// frame is on the screen by then), or when `limit` has passed without one (a window that
// stays hidden is never painted).
class AfterFirstPaint : public QObject
{
public:
    // Parented to the page, so it is deleted with the page if neither a paint nor the timeout came
    // first.
    AfterFirstPaint(QWidget *page, std::function<void()> work, std::chrono::milliseconds limit)
        : QObject(page), _page(page), _work(std::move(work))
    {
        // The filter is application-wide because paints of the page's children must be seen too; a
        // filter on the page alone would see only the page's own events.
        qApp->installEventFilter(this);
        _limit.setSingleShot(true);
        connect(&_limit, &QTimer::timeout, this, &AfterFirstPaint::run);
        _limit.start(limit);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Every path returns false, so no event is ever swallowed and the paint itself goes ahead.
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget == _page || _page->isAncestorOf(widget)) {
            qApp->removeEventFilter(this);
            qCInfo(lcStartup) << "the writing screen is painted";
            // Queued with zero delay so the work runs after this paint is done, not inside it; the
            // filter is removed first so later paints queue no more runs.
            QTimer::singleShot(0, this, &AfterFirstPaint::run);
        }
        return false;
    }

private:
    void run()
    {
        qApp->removeEventFilter(this);
        _limit.stop();
        // std::exchange empties _work before it is called, so a second run (the timer and a queued
        // paint both firing) does nothing more.
        if (std::function<void()> work = std::exchange(_work, {}))
            work();
        // deleteLater(), not delete, because run() is entered from the timer or a queued call on
        // this very object.
        deleteLater();
    }

    QWidget *_page;
    std::function<void()> _work;
    QTimer _limit;
};

} // namespace

LoadingScreen::LoadingScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("startup-loading"));
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    auto *spinner = new Spinner(36, 4, this);
    spinner->setObjectName(QStringLiteral("startup-spinner"));
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// The text as one block in the middle: as wide as its longest line, at most the width
// inside the padding, wrapped beyond that; taller than the page, it starts at the padding
// and the page scrolls.
class CentredText : public QWidget
{
public:
    CentredText(PlainLabel *label, QWidget *parent = nullptr) : QWidget(parent), _label(label)
    {
        _label->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Example: a width of 400 leaves the label at most 400 - 64 = 336, and 32 is added above
        // and below the label's height for that width.
        return 2 * kFailurePadding + _label->heightForWidth(textWidth(width));
    }
    QSize sizeHint() const override
    {
        const int width = naturalWidth() + 2 * kFailurePadding;
        return {width, heightForWidth(width)};
    }
    // One pixel of text inside the padding is the minimum, so the scroll area may narrow the block
    // and let the text wrap.
    QSize minimumSizeHint() const override { return {2 * kFailurePadding + 1, 2 * kFailurePadding + 1}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const int width = textWidth(this->width());
        const int height = _label->heightForWidth(width);
        const int x = (this->width() - width) / 2;
        // When the label is taller than the page, (height - labelHeight) / 2 is negative and y
        // stays at the padding of 32.
        const int y = std::max(kFailurePadding, (this->height() - height) / 2);
        _label->setGeometry(x, y, width, height);
    }

private:
    int naturalWidth() const
    {
        const QMargins margins = _label->contentsMargins();
        // The label's margins are added so its contents, not its frame, get the measured width.
        return QFontMetrics(_label->font()).size(0, _label->text()).width() + margins.left() + margins.right() + 1;
    }
    // Clamped to at least 1, so a page narrower than twice the padding still gives the label a
    // positive width; natural width 500 on a 300-wide page gives 236.
    int textWidth(int width) const { return std::max(1, std::min(naturalWidth(), width - 2 * kFailurePadding)); }

    PlainLabel *_label;
};

FailureScreen::FailureScreen(const QString &text, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("startup-failure"));
    setFocusPolicy(Qt::NoFocus); // the text takes the focus, not the view around it
    setFrameShape(QFrame::NoFrame);
    // Resizable, so the CentredText takes the viewport's size and its heightForWidth decides when
    // scrolling starts.
    setWidgetResizable(true);

    _text = new PlainLabel(text);
    _text->setObjectName(QStringLiteral("startup-failure-text"));
    _text->setTextStyle(14);
    _text->setWordWrap(true);
    _text->setSelectable(true);
    // StrongFocus lets the label take the focus in showEvent() and be reached with Tab for
    // keyboard selection.
    _text->setFocusPolicy(Qt::StrongFocus);
    setWidget(new CentredText(_text));
}

void FailureScreen::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    // Unless the window's focus is in here already (a control chosen before it showed).
    if (!isAncestorOf(window()->focusWidget()))
        _text->setFocus(Qt::OtherFocusReason);
}

QString FailureScreen::text() const
{
    return _text->text();
}

StartupScreens::StartupScreens(QWidget *host, StartupScreensOptions options)
    : _host(host), _options(std::move(options))
{
    // Read in the constructor, so platform() takes its first reading before showSetup() applies a
    // theme and replaces the application palette.
    _appearance = _options.appearance ? _options.appearance : &SystemAppearance::platform();
}

StartupScreens::~StartupScreens()
{
    clear();
}

void StartupScreens::clear()
{
    if (_page) {
        // The QPointer is null once the host is deleted, and the host may have no layout.
        if (_host && _host->layout())
            _host->layout()->removeWidget(_page);
        // Deleted at once rather than later, so the page is gone when clear() returns.
        delete _page.data();
    }
}

void StartupScreens::place(QWidget *page)
{
    // Without a host the page has no owner, so it is deleted at once.
    if (!_host) {
        delete page;
        return;
    }
    QLayout *layout = _host->layout();
    if (!layout) {
        layout = new QVBoxLayout(_host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // Hidden at once, so the old and the new page never show together while the old one waits for
    // deletion.
    if (QWidget *old = _page) {
        layout->removeWidget(old);
        old->hide();
        // Later: the old page may be the one whose callback brought this change.
        old->deleteLater();
    }
    _page = page;
    layout->addWidget(page);
    page->show();
}

void StartupScreens::showLoading(const QString &uiLanguage)
{
    auto *page = new LoadingScreen;
    applyRootLocale(page, uiLanguage);
    place(page);
}

void StartupScreens::showSetup(DesktopRuntime runtime, std::function<void()> onReady, const QString &uiLanguage)
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("startup-setup"));
    root->setAutoFillBackground(true);
    applyRootLocale(root, uiLanguage);
    auto *column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    // The setup screen is a child of the root, so replacing the root removes it together with its
    // onReady callback.
    column->addWidget(new RuntimeSetupScreen(std::move(runtime), std::move(onReady), uiLanguage, _options.setup, root));

    // No session yet: the theme follows the desktop.
    applyTheme(themeFor(_appearance->brightness()));
    // The root is the connection's context: the connection ends when the page is deleted, so a
    // later appearance change never reaches a removed page.
    QObject::connect(_appearance, &SystemAppearance::changed, root,
                     [root, appearance = _appearance, fade = _options.themeFade] {
                         applyThemeWithFade(root, themeFor(appearance->brightness()), fade);
                     });
    place(root);
}

void StartupScreens::showWriting(Session &session, Servers &servers, std::function<void()> onQuit,
                                 UpdateCheck updateCheck)
{
    InkfoldAppOptions options;
    options.themeFade = _options.themeFade;
    options.appearance = _appearance;
    // The factory returns null, so no dialog opens, when a window has no servers.
    options.settings = [](Session &s, Servers *v) -> OverlayDialog * { return v ? new SettingsDialog(s, *v) : nullptr; };
    place(new InkfoldApp(session, &servers, std::move(onQuit), std::move(updateCheck), options));
}

void StartupScreens::afterWritingPainted(std::function<void()> work)
{
    auto *page = qobject_cast<InkfoldApp *>(_page.data());
    // When the current page is not the writing page, or there is no page, nothing would paint it,
    // so the work runs at once.
    if (!page) {
        work();
        return;
    }
    // Owned by the page; it deletes itself after running, or goes with the page.
    new AfterFirstPaint(page, std::move(work), _options.paintWait);
}

void StartupScreens::showFailure(const QString &text, const QString &uiLanguage)
{
    auto *page = new FailureScreen(text);
    applyRootLocale(page, uiLanguage);
    place(page);
}

} // namespace inkfold
