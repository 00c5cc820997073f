// The model storage dialog while it measures, with downloaded, shared and linked models,
// after a removal that met a link in the store, asking before the removal, and while the
// removal waits for the servers to stop.

#include "app/support/Launch.h"
#include "app/ui/ModelStorage.h"
#include "app/ui/widgets/OverlayHost.h"
#include "tests/screenshots/SessionPicture.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>

namespace inkfold::screenshots {

namespace {

// A catalogue whose digests are fixed, so the pictures do not depend on the build's.
ModelCatalogue catalogue()
{
    ModelCatalogue models;
    char digit = 'a';
    for (const auto &[tag, asset] : modelCatalogue()) {
        RuntimeAsset fixed = asset;
        fixed.sha256 = QString(64, QLatin1Char(digit++));
        models.emplace_back(tag, fixed);
    }
    return models;
}

void sparse(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.resize(bytes);
}

// The lane reads the required model where the store keeps it.
void readFromStore(SessionPicture &picture, const ModelStore &store)
{
    const auto &[tag, asset] = store.catalogue().front();
    picture.config->lanes = {LaneConfig(tag, {.modelPath = store.assetFile(asset), .port = 58940})};
}

// The required model downloaded, a second one shared with the other build, and the lane of
// a third catalogue model reading a file from elsewhere.
ModelStore filledStore(SessionPicture &picture)
{
    ModelStore store(catalogue(), picture.dir.filePath(QStringLiteral("store")));
    const ModelCatalogue &models = store.catalogue();
    readFromStore(picture, store);
    sparse(store.assetFile(models[0].second), models[0].second.bytes);
    sparse(store.markerFile(models[0].second, QStringLiteral("release")), 0);
    if (models.size() > 1) {
        sparse(store.assetFile(models[1].second) + QStringLiteral(".partial"), 1234567890);
        sparse(store.markerFile(models[1].second, QStringLiteral("dev")), 0);
    }
    if (models.size() > 2) {
        const QString linked = picture.dir.filePath(QStringLiteral("Downloads/") + models[2].second.fileName);
        sparse(linked, models[2].second.bytes);
        picture.config->lanes.push_back(LaneConfig(models[2].first, {.modelPath = linked, .port = 58941}));
    }
    return store;
}

ModelStorage *storage(SessionPicture &picture, ModelStore store)
{
    showModelStorage(picture.root->overlay(), *picture.session, *picture.servers, std::move(store));
    SessionPicture::wait(150);
    return qobject_cast<ModelStorage *>(picture.root->overlay()->top());
}

const ScreenshotRegistration pending("storage-pending", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("en"), QStringLiteral("light"));
    ModelStore store(catalogue(), picture.dir.filePath(QStringLiteral("store")));
    readFromStore(picture, store);
    // Another operation holds the store while the picture is taken: the measuring waits.
    auto *held = context.keep(std::make_unique<Completion<>>());
    launch(QStringLiteral("picture: hold the store"), store.serialized([held]() -> QCoro::Task<void> { co_await *held; }));
    storage(picture, store);
    return root;
});

const ScreenshotRegistration usage("storage-usage", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("en"), QStringLiteral("light"));
    storage(picture, filledStore(picture));
    return root;
});

const ScreenshotRegistration failed("storage-error", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("ko"), QStringLiteral("dark"));
    ModelStore store = filledStore(picture);
    ModelStorage *dialog = storage(picture, store);
    // A link appears in the store after the measuring; the removal refuses it.
    const QString partial = store.assetFile(store.catalogue()[0].second) + QStringLiteral(".partial");
    QFile::link(picture.dir.filePath(QStringLiteral("elsewhere")), partial);
    dialog->findChild<QAbstractButton *>(QStringLiteral("storage-remove"))->click();
    SessionPicture::wait(50);
    if (auto *confirm = picture.root->overlay()->top())
        if (auto *yes = confirm->findChild<QAbstractButton *>(QStringLiteral("remove-models-confirm")))
            yes->click();
    SessionPicture::wait(300);
    return root;
});

const ScreenshotRegistration confirmation("storage-confirmation", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("en"), QStringLiteral("light"));
    ModelStorage *dialog = storage(picture, filledStore(picture));
    dialog->findChild<QAbstractButton *>(QStringLiteral("storage-remove"))->click();
    SessionPicture::wait(50);
    return root;
});

const ScreenshotRegistration removing("storage-removing", [](ScreenshotContext &context) -> QWidget * {
    SessionPicture &picture = sessionPicture(context);
    InkfoldApp *root = picture.open(QStringLiteral("en"), QStringLiteral("light"));
    ModelStore store = filledStore(picture);
    picture.servers->start();
    SessionPicture::wait(100);
    // The server does not end before the picture is taken: the removal waits for it.
    for (const auto &process : picture.processes)
        process->ignoreTerm = true;
    picture.servers->timings().terminateGrace = std::chrono::hours(1);
    ModelStorage *dialog = storage(picture, store);
    dialog->findChild<QAbstractButton *>(QStringLiteral("storage-remove"))->click();
    SessionPicture::wait(50);
    if (auto *confirm = picture.root->overlay()->top())
        if (auto *yes = confirm->findChild<QAbstractButton *>(QStringLiteral("remove-models-confirm")))
            yes->click();
    SessionPicture::wait(100);
    return root;
});

} // namespace

} // namespace inkfold::screenshots
