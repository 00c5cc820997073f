#pragma once
// What a screen reader says without the focus moving: a notification. Qt 6.4 forwards
// neither a busy state's change nor an announcement to the accessibility bus; what it does
// forward is a shown object's "showing" state, and screen readers (Orca) speak a
// notification that shows, with its name. So an announcement is a small notification
// object, named by its text and shown once; it is never hidden (a hidden notification
// would be spoken again by some readers) but deleted after its lifetime.

#include <QWidget>

#include <chrono>

namespace inkfold {

// A widget that a screen reader meets as a notification named by its accessible name; its
// parts stay hidden from the reader, so that the text is said once.
class NotificationWidget : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationWidget(QWidget *parent = nullptr);
};

class Announcement : public NotificationWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLifetime{10000};

    // Shows `text` as a notification inside `parent`; it goes after `lifetime`.
    static Announcement *announce(QWidget *parent, const QString &text,
                                  std::chrono::milliseconds lifetime = kLifetime);

    QString text() const { return accessibleName(); }

private:
    explicit Announcement(QWidget *parent);
};

} // namespace inkfold
