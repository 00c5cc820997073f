/*
 * Turns the setup screen's state into its texts and the progress bar's value, using only the
 * arguments and the localized texts. Phase choices rest on the prefix of the installation's last
 * status. progressDetail asks the DownloadEstimate for stall, rate and time left, then formats
 * them with downloadSpeedText and timeLeftText.
 */
#include "app/ui/RuntimeSetupText.h"

#include <algorithm>

namespace inkfold {
namespace {

const QLatin1String kDownloading("Downloading");
// Joins the parts of the byte line and of the speed and time line.
const QLatin1String kDot(" \xB7 ");

} // namespace

QString formatDownloadSize(qint64 bytes)
{
    // The unit is chosen before rounding, so 999,999,999 bytes reads "1000.0 MB".
    if (bytes < 1000000000)
        return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB");
}

QString downloadSizeText(const AppLocalizations &texts, qint64 modelBytes, qint64 runtimeBytes)
{
    const QString size = formatDownloadSize(modelBytes + runtimeBytes);
    // Model bytes decide the wording, but the size is the sum: 50 MB of model and 200 MB of
    // runtime give the AI-files text with "250.0 MB".
    if (modelBytes > 0)
        return texts.downloadMissingAiFiles(size);
    if (runtimeBytes > 0)
        return texts.downloadRequiredFiles(size);
    return texts.checkRequiredFilesInstalled();
}

QString phaseLabel(const AppLocalizations &texts, const ModelCatalogue &catalogue, const QString &status)
{
    // An empty or unrecognized status falls through to the finishing-setup label.
    if (status.startsWith(QLatin1String("Retrying")))
        return texts.connectionInterrupted();
    if (status.startsWith(kDownloading)) {
        // An empty name would be contained in every status.
        const bool model = std::any_of(catalogue.begin(), catalogue.end(), [&](const auto &entry) {
            return !entry.second.fileName.isEmpty() && status.contains(entry.second.fileName);
        });
        return model ? texts.downloadingAiModel() : texts.downloadingRequiredFiles();
    }
    if (status.startsWith(QLatin1String("Verifying")))
        return texts.checkingFiles();
    return texts.finishingSetup();
}

bool showsByteProgress(const QString &status, qint64 total)
{
    return total > 0 && status.startsWith(kDownloading);
}

bool showsProgressDetail(const QString &status)
{
    return status.startsWith(kDownloading);
}

int setupProgressValue(qint64 received, qint64 total)
{
    if (total <= 0)
        return 0;
    // The clamp keeps the value within 0..kSetupProgressMaximum, and the 128-bit product cannot
    // overflow. For example, 1,230,000,000 of 5,150,000,000 bytes gives 12,300,000,000,000 /
    // 5,150,000,000 = 2388.
    const __int128 part = __int128(std::clamp<qint64>(received, 0, total)) * kSetupProgressMaximum;
    return int(part / total);
}

QString byteProgressText(qint64 received, qint64 total)
{
    if (total <= 0)
        return QString();
    return QString::number(double(received) / 1e9, 'f', 2) + QStringLiteral(" / ")
        + QString::number(double(total) / 1e9, 'f', 2) + QStringLiteral(" GB") + kDot
        + QString::number(double(received) * 100.0 / double(total), 'f', 1) + QLatin1Char('%');
}

QString downloadSpeedText(double bytesPerSecond)
{
    if (bytesPerSecond >= 1000000.0)
        return QString::number(bytesPerSecond / 1e6, 'f', 1) + QStringLiteral(" MB/s");
    return QString::number(bytesPerSecond / 1000.0, 'f', 0) + QStringLiteral(" KB/s");
}

QString timeLeftText(const AppLocalizations &texts, qint64 seconds)
{
    if (seconds <= 59)
        return texts.lessThanAMinuteLeft();
    if (seconds > 3599)
        return texts.aboutHoursLeft(QString::number(double(seconds) / 3600.0, 'f', 1));
    // Minutes round up: 61 s gives (61+59)/60 = 2. 3600 s is past this range and reads "1.0"
    // hours.
    return texts.aboutMinutesLeft(int((seconds + 59) / 60));
}

QString progressDetail(const AppLocalizations &texts, const DownloadEstimate &estimate, qint64 received,
                       qint64 total, DownloadEstimate::Time elapsed)
{
    // Completion is checked before the stall, so a finished file never reads as waiting. A total
    // of 0 never counts as complete.
    if (total >= 1 && received >= total)
        return texts.downloadComplete();
    if (estimate.stalled(elapsed))
        return texts.waitingForDownload();
    const std::optional<double> rate = estimate.rate(elapsed);
    const std::optional<qint64> remaining = estimate.remainingSeconds(elapsed);
    if (!rate || !remaining)
        return texts.estimatingTimeRemaining();
    return downloadSpeedText(*rate) + kDot + timeLeftText(texts, *remaining);
}

} // namespace inkfold
