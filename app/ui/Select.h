#pragma once
// Refreshes a part of a screen only when a chosen list of values has changed, not on every
// notification of the observed object. After each notification the selector runs and its
// list is compared element by element with the last one (a list of another length always
// differs); only a difference stores the new list and calls the refresh.
//
// The owner fills its widgets once itself; Select calls the refresh only on a difference.
// The connection ends when the Select is destroyed.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <utility>

namespace inkfold {

class Select : public QObject
{
public:
    using Selector = std::function<QVariantList()>;
    using Refresh = std::function<void()>;

    // Listens to `signal` of `listenable` (for example &Session::changed).
    template<typename Object, typename Signal>
    Select(Object *listenable, Signal signal, Selector selector, Refresh refresh, QObject *parent = nullptr)
        : QObject(parent), _selector(std::move(selector)), _refresh(std::move(refresh))
    {
        listen(listenable, signal);
        _value = _selector();
    }

    // Moves the listener to another object and reads the values anew; the content is
    // refreshed as the owner was given a new configuration.
    template<typename Object, typename Signal>
    void rebind(Object *listenable, Signal signal, Selector selector)
    {
        if (listenable != _listenable.data()) {
            disconnect(_connection);
            listen(listenable, signal);
        }
        _selector = std::move(selector);
        _value = _selector();
        _refresh();
    }

    // The list the selector returned last.
    const QVariantList &value() const { return _value; }

    // Runs the selector; refreshes when its list differs from the last one.
    void changed()
    {
        QVariantList list = _selector();
        if (list == _value)
            return;
        _value = std::move(list);
        _refresh();
    }

private:
    template<typename Object, typename Signal>
    void listen(Object *listenable, Signal signal)
    {
        _listenable = listenable;
        _connection = connect(listenable, signal, this, [this] { changed(); });
    }

    QPointer<QObject> _listenable;
    QMetaObject::Connection _connection;
    Selector _selector;
    Refresh _refresh;
    QVariantList _value;
};

} // namespace inkfold
