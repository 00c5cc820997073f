#pragma once
// The texts of the runtime setup screen, computed from its state alone so that every
// wording and number can be checked without a window. Numbers always use a point and a
// fixed count of decimals, whatever the UI language or the default locale.

#include "app/l10n/generated/AppLocalizations.h"
#include "app/services/DownloadEstimate.h"
#include "app/services/RuntimeAsset.h"

#include <QString>

namespace inkfold {

// The progress bar's range: QProgressBar holds an int, too small for byte counts.
inline constexpr int kSetupProgressMaximum = 10000;

// "123.4 MB" below 10^9 bytes, else "5.2 GB" (one decimal, powers of ten).
QString formatDownloadSize(qint64 bytes);

// The size line once the sizes are known: the missing AI files when any model bytes are
// missing, else the required files when any runtime bytes are, else the request to check
// the installation (a missing server program alone, which counts no bytes).
QString downloadSizeText(const AppLocalizations &texts, qint64 modelBytes, qint64 runtimeBytes);

// What the installation is doing, from its last status ("Downloading <file>",
// "Retrying <file>", "Verifying <file>", anything else): a download counts as the AI
// model when the status names a file of the catalogue.
QString phaseLabel(const AppLocalizations &texts, const ModelCatalogue &catalogue, const QString &status);

// The bar has a value, and the byte line shows, only while a file of known size downloads.
bool showsByteProgress(const QString &status, qint64 total);
// The speed and time line shows while a file downloads.
bool showsProgressDetail(const QString &status);

// received / total on 0 .. kSetupProgressMaximum; 0 for an unknown total.
int setupProgressValue(qint64 received, qint64 total);

// "1.23 / 5.15 GB · 23.9%"; empty for an unknown total.
QString byteProgressText(qint64 received, qint64 total);

// "2.5 MB/s" from 10^6 bytes per second, else "800 KB/s".
QString downloadSpeedText(double bytesPerSecond);

// "less than a minute left" up to 59 s, "about N min left" (rounded up) up to 3599 s,
// else "about H.h hr left".
QString timeLeftText(const AppLocalizations &texts, qint64 seconds);

// The speed and time line at `elapsed` on the estimate's clock: complete, waiting after
// a stall, estimating while the estimate has no rate or time yet, else speed · time.
QString progressDetail(const AppLocalizations &texts, const DownloadEstimate &estimate, qint64 received,
                       qint64 total, DownloadEstimate::Time elapsed);

} // namespace inkfold
