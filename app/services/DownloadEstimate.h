#pragma once
// Speed, time left and stall flag for the setup screen, from the downloader's progress
// reports. Times are durations on one monotonic clock owned by the caller.

#include <QString>
#include <chrono>
#include <deque>
#include <optional>

namespace inkfold {

class DownloadEstimate
{
public:
    using Time = std::chrono::microseconds;

    void update(const QString &phase, qint64 received, qint64 total, Time now);
    std::optional<double> rate(Time now) const; // bytes per second
    std::optional<qint64> remainingSeconds(Time now) const;
    bool stalled(Time now) const;

    std::size_t sampleCount() const { return _samples.size(); }

private:
    struct Sample {
        Time time;
        qint64 received;
    };
    std::deque<Sample> _samples;
    QString _phase;
    qint64 _received = 0;
    qint64 _total = 0;
    Time _lastProgress{0};
};

} // namespace inkfold
