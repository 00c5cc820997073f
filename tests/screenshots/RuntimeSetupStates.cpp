// The runtime setup screen: idle in English and Korean, while the size is being checked,
// downloading (also in Korean and dark), stalled, verifying, retrying, after an error, after
// a long error and after a cancel, and without the server program in English and Korean. The
// installation is scripted, so every picture shows the same numbers.

#include "app/l10n/Localizations.h"
#include "app/services/ModelStore.h"
#include "app/ui/RootLocale.h"
#include "app/ui/RuntimeSetupScreen.h"
#include "app/ui/Theme.h"
#include "app/ui/widgets/Button.h"
#include "tests/screenshots/ScreenshotRegistry.h"
#include "tests/testkit/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace inkfold::screenshots {

namespace {

using namespace std::chrono;

const QString kFile = QStringLiteral("gemma-4-E4B_q4_0-it.gguf");
constexpr qint64 kTotal = 5154941280;

// What a picture's screen runs on: throw-away folders, a clock the picture sets, and the
// progress callback of the scripted installation.
struct Picture
{
    QTemporaryDir dir;
    microseconds now{0};
    DownloadProgress progress;
    Completion<DownloadSize> size;
    std::shared_ptr<AppConfig> config;

    Picture() : config(std::make_shared<AppConfig>(AppConfig::defaults(dir.path() + QStringLiteral("/app"))))
    {
        // The server program is there, unless a picture says otherwise.
        config->llamaServer = dir.path() + QStringLiteral("/bin/llama-server");
        QDir().mkpath(dir.path() + QStringLiteral("/bin"));
        QFile program(config->llamaServer);
        if (program.open(QIODevice::WriteOnly))
            program.write("#!/bin/sh\n");
    }

    DesktopRuntime runtime() const
    {
        return DesktopRuntime(ModelStore(modelCatalogue(), dir.path() + QStringLiteral("/models")),
                              Storage::at(dir.path() + QStringLiteral("/app")), config);
    }
};

using Arrange = std::function<void(Picture &, RuntimeSetupOptions &)>;

RuntimeSetupScreen *setupScreen(ScreenshotContext &context, const QString &asked, const QString &platformLocale,
                                Brightness brightness = Brightness::Light, const Arrange &arrange = {})
{
    const QString uiLanguage = stateLanguage(asked);
    applyTheme(themeFor(brightness));
    auto picture = std::make_shared<Picture>();
    picture->size.complete(DownloadSize{kTotal, 0});
    RuntimeSetupOptions options;
    options.clock = [picture] { return picture->now; };
    options.platformLocale = platformLocale;
    options.downloader.retryBaseDelay = hours(1);
    options.tickInterval = hours(1);
    options.downloadSize = [picture]() -> QCoro::Task<DownloadSize> { co_return co_await picture->size; };
    // Runs until cancelled, reporting what the picture sends through `progress`.
    options.install = [picture](std::shared_ptr<RuntimeDownloader> downloader,
                                DownloadProgress progress) -> QCoro::Task<void> {
        picture->progress = progress;
        co_await downloader->backoff(0);
    };
    if (arrange)
        arrange(*picture, options);
    auto screen = std::make_unique<RuntimeSetupScreen>(picture->runtime(), [] {}, uiLanguage, options);
    applyRootLocale(screen.get(), uiLanguage);
    return context.keep(std::move(screen));
}

void press(RuntimeSetupScreen *screen)
{
    screen->findChild<Button *>(QStringLiteral("setup-action"))->click();
}

// A download at 2.5 MB/s for twelve seconds up to 1.23 GB, reported once a second through
// the screen's running attempt.
void reportDownload(Picture &picture)
{
    const QString status = QStringLiteral("Downloading ") + kFile;
    for (int second = 0; second <= 12; ++second) {
        picture.now = seconds(second);
        picture.progress(status, 1200000000 + qint64(second) * 2500000, kTotal);
    }
}

// Builds a busy screen and lets `script` send its reports.
QWidget *busyScreen(ScreenshotContext &context, const QString &uiLanguage, const QString &platformLocale,
                    Brightness brightness, std::function<void(Picture &)> script,
                    milliseconds tickInterval = hours(1))
{
    Picture *target = nullptr;
    RuntimeSetupScreen *screen = setupScreen(context, uiLanguage, platformLocale, brightness,
                                             [&](Picture &picture, RuntimeSetupOptions &options) {
                                                 target = &picture;
                                                 options.tickInterval = tickInterval;
                                             });
    press(screen);
    script(*target);
    return screen;
}

const ScreenshotRegistration idle("setup-idle", [](ScreenshotContext &context) -> QWidget * {
    return setupScreen(context, QStringLiteral("en"), QStringLiteral("en_US"));
});

const ScreenshotRegistration idleKorean("setup-idle-korean", [](ScreenshotContext &context) -> QWidget * {
    return setupScreen(context, QStringLiteral("ko"), QStringLiteral("ko_KR"));
});

const ScreenshotRegistration sizePending("setup-size-pending", [](ScreenshotContext &context) -> QWidget * {
    return setupScreen(context, QStringLiteral("en"), QStringLiteral("en_US"), Brightness::Light,
                       [](Picture &picture, RuntimeSetupOptions &) { picture.size = Completion<DownloadSize>(); });
});

const ScreenshotRegistration download("setup-downloading", [](ScreenshotContext &context) -> QWidget * {
    return busyScreen(context, QStringLiteral("en"), QStringLiteral("en_US"), Brightness::Light, reportDownload);
});

const ScreenshotRegistration downloadKorean("setup-downloading-korean", [](ScreenshotContext &context) -> QWidget * {
    return busyScreen(context, QStringLiteral("ko"), QStringLiteral("ko_KR"), Brightness::Light, reportDownload);
});

const ScreenshotRegistration downloadDark("setup-downloading-dark", [](ScreenshotContext &context) -> QWidget * {
    return busyScreen(context, QStringLiteral("en"), QStringLiteral("ja_JP"), Brightness::Dark, reportDownload);
});

const ScreenshotRegistration stalled("setup-stalled", [](ScreenshotContext &context) -> QWidget * {
    // Six seconds without a report; the ticker shows the wait.
    return busyScreen(
        context, QStringLiteral("en"), QStringLiteral("en_US"), Brightness::Light,
        [](Picture &picture) {
            reportDownload(picture);
            picture.now = seconds(18);
        },
        milliseconds(10));
});

const ScreenshotRegistration verifying("setup-verifying", [](ScreenshotContext &context) -> QWidget * {
    return busyScreen(context, QStringLiteral("en"), QStringLiteral("en_US"), Brightness::Light, [](Picture &picture) {
        reportDownload(picture);
        picture.progress(QStringLiteral("Verifying ") + kFile, kTotal, kTotal);
    });
});

const ScreenshotRegistration retrying("setup-retrying", [](ScreenshotContext &context) -> QWidget * {
    return busyScreen(context, QStringLiteral("en"), QStringLiteral("en_US"), Brightness::Light, [](Picture &picture) {
        reportDownload(picture);
        picture.progress(QStringLiteral("Retrying ") + kFile, 1230000000, kTotal);
    });
});

const ScreenshotRegistration error("setup-error", [](ScreenshotContext &context) -> QWidget * {
    RuntimeSetupScreen *screen = setupScreen(
        context, QStringLiteral("en"), QStringLiteral("en_US"), Brightness::Light,
        [](Picture &, RuntimeSetupOptions &options) {
            options.install = [](std::shared_ptr<RuntimeDownloader>, DownloadProgress) -> QCoro::Task<void> {
                throw ServerProgramMissing(QStringLiteral("/opt/inkfold/libexec/inkfold/llama-b10621/llama-server"), true,
                                           QStringLiteral("/home/writer/.local/share/inkfold/config.json"));
                co_return;
            };
        });
    press(screen);
    return screen;
});

// The catalogue model already in the store with other bytes: the download refuses to touch it.
const ScreenshotRegistration checksumMismatch("setup-checksum-mismatch", [](ScreenshotContext &context) -> QWidget * {
    RuntimeSetupScreen *screen = setupScreen(
        context, QStringLiteral("en"), QStringLiteral("en_US"), Brightness::Light,
        [](Picture &, RuntimeSetupOptions &options) {
            options.install = [](std::shared_ptr<RuntimeDownloader>, DownloadProgress) -> QCoro::Task<void> {
                throw RuntimeInstallError(
                    QStringLiteral("Bad state: Checksum mismatch: /home/writer/.local/share/Inkfold/Models/"
                                   "676c35070db6dbe52f93e9c864ee0fba4eddea94b9c875d9cb10daff453fbaee/"
                                   "gemma-4-E4B_q4_0-it.gguf. Existing file preserved; move it aside and retry."));
                co_return;
            };
        });
    press(screen);
    return screen;
});

// A first start on Linux with no llama-server anywhere: the notice, and only Retry.
QWidget *missingServer(ScreenshotContext &context, const QString &uiLanguage, const QString &platformLocale)
{
    // PATH holds no llama-server while the screen looks for one.
    QTemporaryDir empty;
    test::EnvGuard path("PATH", empty.path());
    return setupScreen(context, uiLanguage, platformLocale, Brightness::Light,
                       [](Picture &picture, RuntimeSetupOptions &) { picture.config->llamaServer = QStringLiteral("bundled"); });
}

const ScreenshotRegistration missingServerEnglish("setup-missing-server", [](ScreenshotContext &context) -> QWidget * {
    return missingServer(context, QStringLiteral("en"), QStringLiteral("en_US"));
});

const ScreenshotRegistration missingServerKorean("setup-missing-server-korean", [](ScreenshotContext &context) -> QWidget * {
    return missingServer(context, QStringLiteral("ko"), QStringLiteral("ko_KR"));
});

const ScreenshotRegistration cancelled("setup-cancelled", [](ScreenshotContext &context) -> QWidget * {
    QWidget *screen = busyScreen(context, QStringLiteral("en"), QStringLiteral("en_US"), Brightness::Light, reportDownload);
    press(static_cast<RuntimeSetupScreen *>(screen)); // Cancel; the error shows once the attempt has ended
    return screen;
});

} // namespace

} // namespace inkfold::screenshots
