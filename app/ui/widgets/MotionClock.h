#pragma once
// One timer for everything that moves frame by frame on its own (spinners, running
// progress bars): each member's step runs on the same tick, so their repaints fall into one
// pass over the window, and the timer runs only while a member is there. A frame every
// kFrame is as smooth as a small turning mark needs; the display's rate would only cost.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

namespace inkfold {

class MotionClock : public QObject
{
public:
    static constexpr std::chrono::milliseconds kFrame{33};

    // The clock of the GUI thread.
    static MotionClock &shared();

    // `step` runs on every tick until leave(member) (or the member's end). Joining again
    // replaces the step.
    void join(QObject *member, std::function<void()> step);
    void leave(QObject *member);
    bool contains(const QObject *member) const;

    int members() const { return int(_members.size()); }
    bool running() const { return _timer.isActive(); }
    const QTimer &timer() const { return _timer; }

private:
    MotionClock();
    void tick();

    struct Member
    {
        QObject *object;
        std::function<void()> step;
        QMetaObject::Connection ended;
    };
    std::vector<Member> _members;
    QTimer _timer;
};

} // namespace inkfold
