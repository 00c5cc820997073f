#pragma once
// A full-window page whose body is loaded, not given: it loads when it is first shown and
// again whenever the window's locale or palette changes (a new UI language or theme), so
// a failed load stays failed only until Retry or the next such change. Loads run on a
// later turn of the event loop, and changes that arrive together cause one load.

#include "app/ui/widgets/OverlayDialog.h"

namespace inkfold {

class LoadingPage : public OverlayPage
{
    Q_OBJECT
public:
    explicit LoadingPage(const QString &title = {}, QWidget *parent = nullptr);

    // Loads run so far.
    int loadCount() const { return _loads; }

signals:
    // A load finished, whatever its outcome.
    void loadFinished();

protected:
    // Reads what the page shows and fills its widgets.
    virtual void load() = 0;
    // Asks for a load on a later turn (Retry does).
    void scheduleLoad();
    // What the body shows while nothing is loaded yet: a spinner in the middle.
    static QWidget *makeLoadingView();

    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool _started = false;
    bool _pending = false;
    int _loads = 0;
};

} // namespace inkfold
