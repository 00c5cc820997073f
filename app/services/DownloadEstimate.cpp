#include "app/services/DownloadEstimate.h"


namespace inkfold {

using namespace std::chrono;

void DownloadEstimate::update(const QString &phase, qint64 received, qint64 total, Time now)
{
    if (phase != _phase || received < _received) {
        _samples.clear();
        _lastProgress = now;
    }
    if (received != _received)
        _lastProgress = now;
    _phase = phase;
    _received = received;
    _total = total;
    if (!phase.startsWith(QLatin1String("Downloading"))) {
        _samples.clear();
        return;
    }
    if (_samples.empty() || now - _samples.back().time > microseconds(999999))
        _samples.push_back({now, received});
    // Keep about the last 15 s, never fewer than two samples.
    while (_samples.size() >= 3 && now - _samples[1].time >= seconds(15))
        _samples.pop_front();
}

bool DownloadEstimate::stalled(Time now) const
{
    return !_samples.empty() && now - _lastProgress > microseconds(4999999) && _received < _total;
}

std::optional<double> DownloadEstimate::rate(Time now) const
{
    if (_samples.size() < 2 || stalled(now))
        return std::nullopt;
    const double span = double(duration_cast<milliseconds>(_samples.back().time - _samples.front().time).count()) / 1000.0;
    const qint64 bytes = _samples.back().received - _samples.front().received;
    if (span < 3.0 || bytes <= 0)
        return std::nullopt;
    return double(bytes) / span;
}

std::optional<qint64> DownloadEstimate::remainingSeconds(Time now) const
{
    if (!rate(now) || _received >= _total)
        return std::nullopt;
    // (total - received) / (bytes / span), rounded up, in exact integers: a quotient that is
    // whole in decimal must not become one second more through a binary fraction.
    const qint64 spanMs = duration_cast<milliseconds>(_samples.back().time - _samples.front().time).count();
    const qint64 bytes = _samples.back().received - _samples.front().received;
    const __int128 numerator = __int128(_total - _received) * spanMs;
    const __int128 denominator = __int128(bytes) * 1000;
    return qint64((numerator + denominator - 1) / denominator);
}

} // namespace inkfold
