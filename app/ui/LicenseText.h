#pragma once
// A licence text in one read-only view that the user can select and copy from, 24 points
// in from every side, lines 1.5 apart. The text is plain text, never markup (QCoro's
// "<dvratil@kde.org>" must stay visible), with its lines ended by LF, CR or CRLF. An
// optional notice stands above the text and scrolls with it.

#include <QString>
#include <QWidget>

class QTextEdit;

namespace inkfold {

class LicenseText : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPadding = 24;

    // `notice` (owned from now on) may be null.
    explicit LicenseText(const QString &text, QWidget *notice = nullptr, QWidget *parent = nullptr);

    void setLicenseText(const QString &text);
    // The text as shown: its lines joined by LF.
    QString shownText() const;
    QWidget *notice() const { return _notice; }
    QTextEdit *view() const { return _view; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Keeps room above the text for the notice and puts the notice there.
    void placeNotice();

    QTextEdit *_view;
    QWidget *_notice;
    int _noticeRoom = -1;
    bool _filled = false;
};

} // namespace inkfold
