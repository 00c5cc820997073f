/*
 * Runs one shared QTimer every kFrame and calls each member's step on each tick. join adds a
 * member along with a connection to its destroyed signal, so a deleted member leaves by itself;
 * the timer starts with the first member and stops when the last one leaves.
 */
#include "app/ui/widgets/MotionClock.h"


#include <algorithm>

namespace inkfold {

MotionClock &MotionClock::shared()
{
    // Made on first use and kept for the process: widgets leave it from their destructors.
    static MotionClock *clock = new MotionClock;
    return *clock;
}

MotionClock::MotionClock()
{
    _timer.setInterval(kFrame);
    connect(&_timer, &QTimer::timeout, this, &MotionClock::tick);
}

void MotionClock::join(QObject *member, std::function<void()> step)
{
    // A member already present only has its step replaced; its destroyed connection is kept.
    const auto it = std::find_if(_members.begin(), _members.end(), [member](const Member &m) { return m.object == member; });
    if (it != _members.end()) {
        it->step = std::move(step);
        return;
    }
    QMetaObject::Connection ended = connect(member, &QObject::destroyed, this, [this, member] { leave(member); });
    _members.push_back(Member{member, std::move(step), ended});
    if (!_timer.isActive())
        _timer.start();
}

void MotionClock::leave(QObject *member)
{
    const auto it = std::find_if(_members.begin(), _members.end(), [member](const Member &m) { return m.object == member; });
    if (it == _members.end())
        return;
    // Dropping the destroyed connection keeps a member that joins and leaves often from gathering
    // connections.
    disconnect(it->ended);
    _members.erase(it);
    if (_members.empty())
        _timer.stop();
}

bool MotionClock::contains(const QObject *member) const
{
    return std::any_of(_members.begin(), _members.end(), [member](const Member &m) { return m.object == member; });
}

void MotionClock::tick()
{
    // A step may make others join or leave.
    std::vector<QObject *> objects;
    objects.reserve(_members.size());
    for (const Member &m : _members)
        objects.push_back(m.object);
    for (QObject *object : objects) {
        const auto it = std::find_if(_members.begin(), _members.end(), [object](const Member &m) { return m.object == object; });
        if (it != _members.end()) {
            // The step is copied before it runs, so a step that rejoins or leaves cannot destroy
            // the function while it is running.
            const std::function<void()> step = it->step;
            step();
        }
    }
}

} // namespace inkfold
