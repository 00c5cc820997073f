#pragma once
// Helpers of the UI tests: a notifier with the two choices the root reads, pixels of a
// rendered widget, and input-method events.

#include "app/support/Completion.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QInputMethodEvent>
#include <QObject>
#include <QWidget>

namespace inkfold::test {

// Stands in for the session where a test needs only the observed choices.
class ChoiceModel : public QObject
{
    Q_OBJECT
public:
    QString uiLanguage = QStringLiteral("en");
    QString themeMode = QStringLiteral("system");
    int revision = 0;

    void notify()
    {
        ++revision;
        emit changed();
    }

signals:
    void changed();
};

inline QImage render(QWidget *widget) { return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

inline QColor pixel(QWidget *widget, int x, int y) { return render(widget).pixelColor(x, y); }

// Sends a pre-edit (composition in progress) to a widget.
inline void sendPreedit(QWidget *widget, const QString &preedit)
{
    QList<QInputMethodEvent::Attribute> attributes;
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant());
    QInputMethodEvent event(preedit, attributes);
    QCoreApplication::sendEvent(widget, &event);
}

// Commits text and ends the composition.
inline void sendCommit(QWidget *widget, const QString &commit)
{
    QInputMethodEvent event;
    event.setCommitString(commit);
    QCoreApplication::sendEvent(widget, &event);
}

// A task that ends with the completion, for runUntilDone.
template<typename T>
QCoro::Task<T> awaitCompletion(Completion<T> completion)
{
    if constexpr (std::is_void_v<T>)
        co_await completion;
    else
        co_return co_await completion;
}

} // namespace inkfold::test
