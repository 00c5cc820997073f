#pragma once
// A full-window page whose body is loaded, not given: it loads when it is first shown and
// again whenever the window's locale or palette changes (a new UI language or theme), so
// a failed load stays failed only until Retry or the next such change. Loads run on a
// later turn of the event loop, and changes that arrive together cause one load. The page
// keeps the body's views in one stack that already holds a spinner for a load under way
// and the load error with its "Retry"; the page adds what a finished load shows.

#include "app/ui/widgets/OverlayDialog.h"

#include <functional>

class QStackedWidget;

namespace inkfold {

// "Could not load the document." and "Retry", centred.
class LoadError : public QWidget
{
    Q_OBJECT
public:
    LoadError(const QString &uiLanguage, std::function<void()> onRetry, QWidget *parent = nullptr);
};

class LoadingPage : public OverlayPage
{
    Q_OBJECT
public:
    enum class Phase { Loading, Failed, Shown };

    explicit LoadingPage(const QString &title, const QString &uiLanguage, QWidget *parent = nullptr);

    // Loads run so far.
    int loadCount() const { return _loads; }
    Phase phase() const { return _phase; }

signals:
    // A load finished, whatever its outcome.
    void loadFinished();

protected:
    // Reads what the page shows and fills its widgets.
    virtual void load() = 0;
    // Asks for a load on a later turn.
    void scheduleLoad();

    // The body's views; the page puts the stack where it belongs and adds its own views.
    QStackedWidget *views() const { return _views; }
    // The spinner, the load error, or one of the page's own views.
    void showLoading();
    void showLoadError();
    void showLoaded(QWidget *view);

    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool _started = false;
    bool _pending = false;
    int _loads = 0;
    Phase _phase = Phase::Loading;
    QStackedWidget *_views;
    QWidget *_loading;
    LoadError *_error;
};

} // namespace inkfold
