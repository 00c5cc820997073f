#pragma once
// The rotating expression of the setup screen: “expression” — explanation, centred in
// small body text, the next entry every interval (wrapping after the last). The shown text
// is keyed by (index, platform locale): a change of either cross-fades from the old text
// to the new one, or changes at once under reduced motion and while motion is frozen.
// The explanations' language follows the platform locale, never the UI language.

#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>

namespace inkfold {

class DownloadExpressionsView : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        std::chrono::milliseconds interval{5000};
        std::chrono::milliseconds fade{350};
        // Asked at each change: true when the desktop asks for reduced motion. None: it
        // never does.
        std::function<bool()> reducedMotion;
    };

    // Starts at the first entry with the timer running.
    explicit DownloadExpressionsView(QString platformLocale, Options options, QWidget *parent = nullptr);
    explicit DownloadExpressionsView(QString platformLocale, QWidget *parent = nullptr)
        : DownloadExpressionsView(std::move(platformLocale), Options{}, parent)
    {
    }

    int index() const { return _index; }
    const QString &platformLocale() const { return _platformLocale; }
    // One of expressionLanguages(), from the platform locale.
    QString language() const;
    QString text() const;
    void setPlatformLocale(const QString &platformLocale);

    // True while the old text fades out and the new one in.
    bool fading() const { return _fade.state() == QAbstractAnimation::Running; }
    // The text that fades out, empty when none does.
    const QString &fadingText() const { return _previous; }

    // Back to the first entry, without a fade, with the timer started anew.
    void restart();
    // Holds the entry shown; no timer runs until restart().
    void stop();
    bool running() const { return _timer.isActive(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void indexChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void advance();
    // The key changed from the one that showed `before`.
    void keyChanged(const QString &before);
    int textHeight(const QString &text, int width) const;

    QString _platformLocale;
    Options _options;
    int _index = 0;
    QTimer _timer;
    QVariantAnimation _fade;
    QString _previous;
};

} // namespace inkfold
